#pragma once
// Each fuzz target defines the libFuzzer entry point below. `make fuzz` links it with AFL++'s
// driver and runs it under afl-fuzz; the ordinary build links it with FuzzReplay.cpp, which
// feeds it every file of its seed corpus, so that the corpus stays a regression test.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

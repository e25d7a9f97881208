#pragma once
// Faults and observations for tests, switched on only by the server's "--test-hooks FILE"
// option; nothing in a workbook can reach them. The file is INI text (";" or "#" start a
// comment line):
//
//     [server]
//     version=15.0            ; the text Application.Version and hello report
//     journal=/path/calls.log ; one line per call: "N<TAB>Class.Member<TAB>get|put|call<TAB>file"
//     start=hang              ; the server listens but never serves: no hello is answered
//     start-delay=1500        ; the server listens, and serves only after this many ms
//
//     [rule any-name]         ; any number of rules; the first that matches a call acts
//     member=Open             ; Member or Class.Member, any case; "*" or absent: every member
//     file=*.xlsm             ; wildcard on the call's workbook file: its file name, or the
//                             ; whole path when the pattern holds a "/"; absent: any file
//     call=7                  ; only the 7th call since the start (every member counts)
//     action=hang             ; hang | hold | wait | delay | reject | fail | crash
//                             ; | crash-before-rename | crash-after-rename
//     until=/path/go          ; hold, wait: the call goes on once this file exists
//     ms=500                  ; delay: milliseconds before the call goes on
//     hr=0x800A03EC           ; fail: the code (0x-hex or decimal)
//     description=Some text   ; fail: the description
//
// hang never returns (the client's watchdog ends the server); hold keeps the call (and with it
// every other client's) waiting until the test has done what must happen meanwhile; wait keeps
// only this call waiting and serves other clients' calls meanwhile, so that another client can
// act between two calls of one client, at a point the test chooses; reject answers "Call was
// rejected by callee"; crash ends the process at once, as a fault would. crash-before-rename and
// crash-after-rename let the call go on and end the process, as a kill would, when a save of
// that call has written its temporary file and is about to rename it over the workbook, or has
// just renamed it (before any answer).

#include "platform/ole/Dispatch.h"

#include <QString>

#include <memory>

namespace sheet {

class TestHooks
{
public:
    // Reads the file and makes it the process's hooks; false with *error set when the file cannot
    // be read or holds a rule with an unknown action.
    static bool install(const QString &fileName, QString *error);
    // The installed hooks, or null (always null unless install() succeeded).
    static TestHooks *active();
    static void uninstall();

    // The Version text to report instead of the real one; empty for the real one.
    QString version() const;

    // Between listening and serving: the start's hang or delay, if any.
    void beforeServing() const;

    // Journals the call, then runs the first matching rule's action.
    void beforeCall(const QString &className, const ole::Invocation &invocation, const QString &file);

    ~TestHooks();

private:
    TestHooks();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace sheet

# Writes the build stamp source: run on every build, so the stamp is the time of the build.
# Form: "Thu 07/01/2021 20:32:17.81" (weekday, date, time with hundredths).
string(TIMESTAMP now "%a %m/%d/%Y %H:%M:%S")
string(TIMESTAMP micro "%f")
string(SUBSTRING "${micro}" 0 2 hundredths)
file(WRITE "${OUT}" "// Generated at build time; do not edit.\nextern const char zandrelBuildStamp[];\nconst char zandrelBuildStamp[] = \"${now}.${hundredths}\";\n")

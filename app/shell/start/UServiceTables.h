// The program's service tables as its start leaves them: every member of
// every table the layers ask of the units above them must be filled, so
// that the started program never meets an empty service where a test
// fixture would have put its own.
#pragma once

#include <string>
#include <vector>

// The members the start left empty, as "Table.member"; a table whose list
// here no longer covers all of its members is named with "(members not all
// listed)", so that a member added to a table cannot slip past the check.
std::vector<std::string> UnfilledServiceMembers();

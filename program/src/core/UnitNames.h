#pragma once

#include <QString>

// The symbol of a unit code as the window, the CSV and the command line show
// it: "kg" for 4, "N" for 14 and so on; empty for a code without a unit.
// The one table of the program and its tools.
const char* unitSymbol(int code);
QString UnitName(int code);

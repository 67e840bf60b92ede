#pragma once

#include <QString>

// The symbol of a unit code ("kg" for 4); empty for an unknown code. One
// table for the window's grid, its CSV, qelscale and the scale service.
const char* UnitSymbol(int code);
QString UnitName(int code);

/*
 * Maps the scale's unit codes to short symbols: as a C string, and as a QString built from it. Any
 * code other than the listed qelscale constants gives an empty symbol.
 */
#include "UnitNames.h"

#include "QELScale.h"

const char* unitSymbol(int code) {
    switch (code) {
        case qelscale::kUnitCarat:
            return "ct";
        case qelscale::kUnitMilligram:
            return "mg";
        case qelscale::kUnitGram:
            return "g";
        case qelscale::kUnitKilogram:
            return "kg";
        case qelscale::kUnitPound:
            return "lb";
        case qelscale::kUnitOunce:
            return "oz";
        case qelscale::kUnitTroyOunce:
            return "ozt";
        case qelscale::kUnitGrain:
            return "gr";
        case qelscale::kUnitPennyweight:
            return "dwt";
        case qelscale::kUnitNewton:
            return "N";
        // An unlisted code gives an empty symbol, so UnitName returns an empty QString for it.
        default:
            return "";
    }
}

QString UnitName(int code) {
    return QString::fromLatin1(unitSymbol(code));
}

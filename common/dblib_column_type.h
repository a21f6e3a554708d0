/* The column type the Microsoft library reports, from what FreeTDS reports,
 * the server's own type in the TDS stream and the column's MaxLength:
 * FreeTDS calls every character column char (47) and every binary one binary
 * (45). A national column longer than any nvarchar(n), nvarchar(max), is
 * varchar, a text memo as varchar(max) is. Plain C, so that the client
 * library stand-in under tools/ntwdblib evens out the same way. */
#ifndef VODRIX_FRAME_DBLIB_COLUMN_TYPE_H
#define VODRIX_FRAME_DBLIB_COLUMN_TYPE_H

static inline int MicrosoftColumnType(int reported, int serverType, long maxLength) {
    enum {
        kChar = 47,
        kBinary = 45,
        kVarChar = 39,
        kVarBinary = 37,
        kNationalChar = 103,
        kServerVarChar = 39,
        kServerWideVarChar = 167,
        kServerNVarChar = 231,
        kServerNChar = 239,
        kServerNVarCharOld = 103,
        kServerVarBinary = 37,
        kServerWideVarBinary = 165,
        kLongestNationalBytes = 8000
    };
    if (reported == kChar) {
        if (serverType == kServerVarChar || serverType == kServerWideVarChar) return kVarChar;
        if (serverType == kServerNVarChar || serverType == kServerNChar ||
            serverType == kServerNVarCharOld)
            return maxLength > kLongestNationalBytes ? kVarChar : kNationalChar;
    }
    if (reported == kBinary &&
        (serverType == kServerVarBinary || serverType == kServerWideVarBinary))
        return kVarBinary;
    return reported;
}

#endif

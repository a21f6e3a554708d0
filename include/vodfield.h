/* FieldDescription: one field of a saved-data table as laid out in a record
   image. The driver builds these (vodrix.h), hosts read them, and the store
   library writes record fields by them (vodstor.h). 16 bytes on 32-bit. */
#ifndef VODFIELD_H
#define VODFIELD_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
typedef struct FieldDescription {
    char* Name;          /* owned, zero-terminated */
    uint16_t Kind;       /* a FieldKind value */
    uint16_t Column;     /* index in the description; DB-Library column; store field */
    uint16_t Offset;     /* sum of the widths of the fields before it */
    uint16_t Width;      /* bytes the field takes in a record image */
    uint16_t StoreWidth; /* width as the server or the store states it */
    int16_t TypeCode;    /* DB-Library type code, or a type class when read from the store */
} FieldDescription;
#pragma pack(pop)

/* Field kinds: how a value is held in a record image. */
enum FieldKind {
    kFieldByte = 0,    /* one-byte integer or logical */
    kFieldBit = 1,     /* one byte */
    kFieldShort = 2,   /* int16_t */
    kFieldLong = 4,    /* int32_t */
    kFieldDouble = 6,  /* 8-byte double */
    kFieldDate = 9,    /* text */
    kFieldTime = 10,   /* text */
    kFieldText = 11,   /* zero-terminated text */
    kFieldMemo = 13,   /* int32_t text-memo reference, 0 for none */
    kFieldPicture = 14 /* int32_t picture-memo reference (negative), 0 for none */
};

#if defined(__cplusplus) && (UINTPTR_MAX == 0xFFFFFFFFu)
static_assert(sizeof(FieldDescription) == 16, "FieldDescription is 16 bytes");
static_assert(offsetof(FieldDescription, Kind) == 4 && offsetof(FieldDescription, Column) == 6 &&
                  offsetof(FieldDescription, Offset) == 8 &&
                  offsetof(FieldDescription, Width) == 10 &&
                  offsetof(FieldDescription, StoreWidth) == 12 &&
                  offsetof(FieldDescription, TypeCode) == 14,
              "FieldDescription layout");
#endif

#endif

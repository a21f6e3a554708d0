/* Calling convention and export marks shared by vodrix.h and vodstor.h:
   standard Windows convention on 32-bit Windows, plain C elsewhere. */
#ifndef VODCALL_H
#define VODCALL_H

#if defined(_WIN32) && !defined(_WIN64)
#define VODCALL __stdcall
#else
#define VODCALL
#endif

#ifdef _WIN32
#define VODEXPORT
#else
#define VODEXPORT __attribute__((visibility("default")))
#endif

#endif

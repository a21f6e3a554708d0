/* What a Win32 host (and a test) calls of the client library stand-in to open
 * and use its own connection: the calls, their answers, the dbsetlname items
 * and the options. The driver itself declares what it uses in
 * common/dblib_win32.cpp and loads the library at run time. */
#ifndef VODRIX_NTWDBLIB_H
#define VODRIX_NTWDBLIB_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StandInProcess DBPROCESS;
typedef struct StandInLogin LOGINREC;
typedef int RETCODE;
typedef int DBINT;
typedef unsigned char BYTE;

/* Constants, not macros: test frameworks define SUCCEED() and FAIL(). */
enum { FAIL = 0, SUCCEED = 1, NO_MORE_RESULTS = 2, MORE_ROWS = -1, NO_MORE_ROWS = -2 };

/* Answers of an error handler. */
enum { INT_EXIT = 0, INT_CONTINUE = 1, INT_CANCEL = 2 };

/* Items of dbsetlname, FreeTDS's numbers. */
enum { DBSETHOST = 1, DBSETUSER = 2, DBSETPWD = 3, DBSETAPP = 5, DBSETCHARSET = 10 };

/* Options of dbsetopt. */
enum { DBBUFFER = 14, DBTEXTSIZE = 17 };

typedef int(__cdecl* DBERRHANDLE_PROC)(DBPROCESS*, int severity, int number, int osNumber,
                                       char* text, char* osText);
typedef int(__cdecl* DBMSGHANDLE_PROC)(DBPROCESS*, DBINT number, int state, int severity,
                                       char* text, char* server, char* procedure, int line);

RETCODE __cdecl dbinit(void);
void __cdecl dbexit(void);
DBERRHANDLE_PROC __cdecl dberrhandle(DBERRHANDLE_PROC handler);
DBMSGHANDLE_PROC __cdecl dbmsghandle(DBMSGHANDLE_PROC handler);
LOGINREC* __cdecl dblogin(void);
void __cdecl dbfreelogin(LOGINREC* login);
RETCODE __cdecl dbsetlname(LOGINREC* login, const char* value, int item);
RETCODE __cdecl dbsetlogintime(int seconds);
RETCODE __cdecl dbsettime(int seconds);
DBPROCESS* __cdecl dbopen(LOGINREC* login, const char* server);
void __cdecl dbclose(DBPROCESS* process);
RETCODE __cdecl dbuse(DBPROCESS* process, const char* database);
RETCODE __cdecl dbsetopt(DBPROCESS* process, int option, const char* text, int number);
RETCODE __cdecl dbcmd(DBPROCESS* process, const char* text);
RETCODE __cdecl dbsqlexec(DBPROCESS* process);
RETCODE __cdecl dbresults(DBPROCESS* process);
int __cdecl dbnextrow(DBPROCESS* process);
RETCODE __cdecl dbcanquery(DBPROCESS* process);
RETCODE __cdecl dbcancel(DBPROCESS* process);
int __cdecl dbnumcols(DBPROCESS* process);
char* __cdecl dbcolname(DBPROCESS* process, int column);
int __cdecl dbcoltype(DBPROCESS* process, int column);
DBINT __cdecl dbdatlen(DBPROCESS* process, int column);
BYTE* __cdecl dbdata(DBPROCESS* process, int column);

#define DBSETLHOST(login, value) dbsetlname((login), (value), DBSETHOST)
#define DBSETLUSER(login, value) dbsetlname((login), (value), DBSETUSER)
#define DBSETLPWD(login, value) dbsetlname((login), (value), DBSETPWD)
#define DBSETLAPP(login, value) dbsetlname((login), (value), DBSETAPP)
#define DBSETLCHARSET(login, value) dbsetlname((login), (value), DBSETCHARSET)

#ifdef __cplusplus
}
#endif

#endif

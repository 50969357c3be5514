// What a Windows-compat or Qt program may well declare at global scope itself: the installed
// headers must build beside it in one translation unit, with no clash and no warning.
#pragma once

typedef unsigned long DWORD;
typedef int BOOL;
typedef struct HWND__* HWND;
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
void* LoadLibrary(const char* name);
BOOL FreeLibrary(void* module);
void* GetProcAddress(void* module, const char* name);
unsigned RegisterWindowMessage(const char* name);
const char* ExpandFileName(const char* name);
const char* Format(const char* pattern, ...);
class Exception {
public:
    virtual ~Exception() = default;
};
enum class TOperation { Open, Close };

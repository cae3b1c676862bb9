// The file calls of the store in the test build (fault_shim.h), each
// written down on standard error as one line, "CALL NAME..." with the
// files it names: QUELT.INI, "new" for the new file beside it, "folder"
// for its folder. QUELT_FAULT="CALL N ERROR [TIMES]" makes the Nth call of
// CALL fail with the Windows error ERROR (decimal), TIMES calls in a row
// (1 unless given); a failing call writes "failed" after its line and does
// nothing, but for CloseHandle, which closes and then reports the failure.
#include <windows.h>
#include <aclapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

struct Fault {
    char call[64];
    int first;
    DWORD error;
    int times;
};

Fault fault() 
{
    Fault f = {"", 0, 0, 1};
    const char *text = getenv("QUELT_FAULT");
    if (text != nullptr)
        sscanf(text, "%63s %d %lu %d", f.call, &f.first, &f.error, &f.times);
    return f;
}

// The name a path is written down by.
void name_of(LPCWSTR path, char *name, size_t size)
{
    const WCHAR *slash = wcsrchr(path, L'\\');
    const WCHAR *base = slash == nullptr ? path : slash + 1;
    if (*base == L'\0')
        snprintf(name, size, "folder");
    else if (wcsstr(base, L".~") != nullptr)
        snprintf(name, size, "new");
    else
        snprintf(name, size, "%ls", base);
}

// The handles the store opened, and the names of what they are on.
struct Opened {
    HANDLE handle;
    char name[64];
};
Opened opened[16];

const char *name_of(HANDLE handle)
{
    for (const Opened &o : opened)
        if (o.handle == handle)
            return o.name;
    return "?";
}

// Writes the call down; true when it is to fail, and then the error is set.
bool traced(const char *call, const char *first, const char *second = nullptr)
{
    static int counts[32];
    static const char *calls[32];
    int index = 0;
    while (index < 31 && calls[index] != nullptr && strcmp(calls[index], call) != 0)
        ++index;
    calls[index] = call;
    const int number = ++counts[index];
    const Fault f = fault();
    const bool fails = strcmp(f.call, call) == 0 && number >= f.first && number < f.first + f.times;
    fprintf(stderr, "%s %s%s%s%s\n", call, first, second ? " " : "", second ? second : "",
            fails ? " failed" : "");
    fflush(stderr);
    if (fails)
        SetLastError(f.error);
    return fails;
}

}  // namespace

#undef CreateFileW
HANDLE WINAPI shim_CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                               DWORD disposition, DWORD flags, HANDLE templ)
{
    char name[64];
    name_of(path, name, sizeof name);
    if (traced("CreateFileW", name))
        return INVALID_HANDLE_VALUE;
    const HANDLE handle = CreateFileW(path, access, share, sa, disposition, flags, templ);
    if (handle != INVALID_HANDLE_VALUE)
        for (Opened &o : opened)
            if (o.handle == nullptr) {
                o.handle = handle;
                snprintf(o.name, sizeof o.name, "%s", name);
                break;
            }
    return handle;
}

BOOL WINAPI shim_WriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED o)
{
    return !traced("WriteFile", name_of(file)) && WriteFile(file, bytes, count, written, o);
}

BOOL WINAPI shim_SetEndOfFile(HANDLE file)
{
    return !traced("SetEndOfFile", name_of(file)) && SetEndOfFile(file);
}

BOOL WINAPI shim_FlushFileBuffers(HANDLE file)
{
    return !traced("FlushFileBuffers", name_of(file)) && FlushFileBuffers(file);
}

BOOL WINAPI shim_CloseHandle(HANDLE handle)
{
    const bool fails = traced("CloseHandle", name_of(handle));
    for (Opened &o : opened)
        if (o.handle == handle)
            o.handle = nullptr;
    const BOOL closed = CloseHandle(handle);
    if (fails)
        SetLastError(fault().error);
    return closed && !fails;
}

BOOL WINAPI shim_MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    char a[64], b[64];
    name_of(from, a, sizeof a);
    name_of(to, b, sizeof b);
    return !traced("MoveFileExW", a, b) && MoveFileExW(from, to, flags);
}

BOOL WINAPI shim_DeleteFileW(LPCWSTR path)
{
    char name[64];
    name_of(path, name, sizeof name);
    return !traced("DeleteFileW", name) && DeleteFileW(path);
}

DWORD WINAPI shim_GetFileAttributesW(LPCWSTR path)
{
    char name[64];
    name_of(path, name, sizeof name);
    return traced("GetFileAttributesW", name) ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path);
}

DWORD WINAPI shim_GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what,
                                  PSID *owner, PSID *group, PACL *dacl, PACL *sacl,
                                  PSECURITY_DESCRIPTOR *sd)
{
    if (traced("GetSecurityInfo", name_of(handle)))
        return fault().error;
    return GetSecurityInfo(handle, type, what, owner, group, dacl, sacl, sd);
}

DWORD WINAPI shim_SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what,
                                  PSID owner, PSID group, PACL dacl, PACL sacl)
{
    if (traced("SetSecurityInfo", name_of(handle)))
        return fault().error;
    return SetSecurityInfo(handle, type, what, owner, group, dacl, sacl);
}

// The test build's stand-ins for the file calls of the store: included
// ahead of platform/windows/settings_storage.cpp (g++ -include), so that
// its calls go to fault_shim.cpp, which writes each one down on standard
// error and makes the one that QUELT_FAULT names fail.
#pragma once

#include <windows.h>
#include <aclapi.h>

HANDLE WINAPI shim_CreateFileW(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL WINAPI shim_WriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL WINAPI shim_SetEndOfFile(HANDLE);
BOOL WINAPI shim_FlushFileBuffers(HANDLE);
BOOL WINAPI shim_CloseHandle(HANDLE);
BOOL WINAPI shim_MoveFileExW(LPCWSTR, LPCWSTR, DWORD);
BOOL WINAPI shim_DeleteFileW(LPCWSTR);
DWORD WINAPI shim_GetFileAttributesW(LPCWSTR);
BOOL WINAPI shim_GetFileInformationByHandle(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
BOOL WINAPI shim_GetFileInformationByHandleEx(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
DWORD WINAPI shim_GetSecurityInfo(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID *, PSID *,
                                  PACL *, PACL *, PSECURITY_DESCRIPTOR *);
DWORD WINAPI shim_SetSecurityInfo(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL,
                                  PACL);

#define CreateFileW shim_CreateFileW
#define WriteFile shim_WriteFile
#define SetEndOfFile shim_SetEndOfFile
#define FlushFileBuffers shim_FlushFileBuffers
#define CloseHandle shim_CloseHandle
#define MoveFileExW shim_MoveFileExW
#define DeleteFileW shim_DeleteFileW
#define GetFileAttributesW shim_GetFileAttributesW
#define GetFileInformationByHandle shim_GetFileInformationByHandle
#define GetFileInformationByHandleEx shim_GetFileInformationByHandleEx
#define GetSecurityInfo shim_GetSecurityInfo
#define SetSecurityInfo shim_SetSecurityInfo

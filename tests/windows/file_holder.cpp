// file_holder.exe FILE SHARE: holds FILE open for reading, sharing it as
// SHARE asks (FILE_SHARE_READ 1, WRITE 2, DELETE 4, added up), the way an
// indexer, a virus scanner or DOSBox holds a file; writes "held" on
// standard output once it has it, closes it when its standard input ends
// and ends with status 0. Test-only, run under wine.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3) {
        fprintf(stderr, "file_holder: FILE SHARE\n");
        return 2;
    }
    const HANDLE file = CreateFileW(argv[1], GENERIC_READ, (DWORD)wcstoul(argv[2], nullptr, 10),
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "file_holder: open failed (%lu)\n", GetLastError());
        return 2;
    }
    printf("held\n");
    fflush(stdout);
    while (getchar() != EOF) {
    }
    CloseHandle(file);
    return 0;
}

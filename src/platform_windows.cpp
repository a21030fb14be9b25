// SPDX-License-Identifier: MIT
// The Windows console: the key is read as an input record from the
// console's own input (CONIN$), which stays the user's keyboard when
// standard input is a file or pipe. Files are opened by their wide names,
// and answers typed at the console read as wide characters.

#include "platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

bool standard_output_is_console()
{
    // Only a console handle has a console mode; a file or pipe has none.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool standard_error_is_console()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// The system's handle of an open C stream; INVALID_HANDLE_VALUE if none.
static HANDLE handle_of(std::FILE* file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// Large pages on Windows need a privilege few users hold; the first touch of
// the arrays stays on ordinary pages.
void advise_huge_pages(void*, std::size_t) {}

// ------------------------------------------------------------------ a second thread

int usable_processors()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) {
        return 1;
    }
    int count = 0;
    for (; process != 0; process &= process - 1) {
        ++count;
    }
    return count;
}

// A started thread: its handle, and the work its start routine runs.
struct win32_side_thread {
    HANDLE handle;
    void (*work)(void*);
    void* context;
};

static DWORD WINAPI run_side_work(LPVOID given)
{
    const win32_side_thread* const t = static_cast<const win32_side_thread*>(given);
    t->work(t->context);
    return 0;
}

bool start_side_thread(side_thread* thread, void (*work)(void*), void* context)
{
    thread->handle = nullptr;
    win32_side_thread* const t = static_cast<win32_side_thread*>(std::malloc(sizeof(win32_side_thread)));
    if (t == nullptr) {
        return false;
    }
    t->work = work;
    t->context = context;
    t->handle = CreateThread(nullptr, 0, run_side_work, t, 0, nullptr);
    if (t->handle == nullptr) {
        std::free(t);
        return false;
    }
    thread->handle = t;
    return true;
}

void join_side_thread(side_thread* thread)
{
    win32_side_thread* const t = static_cast<win32_side_thread*>(thread->handle);
    WaitForSingleObject(t->handle, INFINITE);
    CloseHandle(t->handle);
    std::free(t);
    thread->handle = nullptr;
}

// A file is known by its volume and its index on that volume, whichever
// name, case, short name or hard link reaches it.
static bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

static bool is_slash(char c)
{
    return c == '\\' || c == '/';
}

// True for a name in the local named-pipe space: \\.\pipe\NAME or
// \\?\pipe\NAME, either slash, "pipe" in any case.
static bool is_pipe_name(const char* name)
{
    return is_slash(name[0]) && is_slash(name[1]) && (name[2] == '.' || name[2] == '?') &&
           is_slash(name[3]) && (name[4] | 0x20) == 'p' && (name[5] | 0x20) == 'i' &&
           (name[6] | 0x20) == 'p' && (name[7] | 0x20) == 'e' && is_slash(name[8]);
}

// A UTF-8 name as the wide name Windows opens; nullptr (errno EINVAL) when
// it is not UTF-8. Allocated: the functions the dialogue calls, which may
// try names without end, give it back with free_wide_name; brellum-batch's
// own, which a run calls a few times, keep it.
static wchar_t* wide_name(const char* name)
{
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (count <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    wchar_t* wide = static_cast<wchar_t*>(std::malloc(static_cast<std::size_t>(count) * sizeof(wchar_t)));
    if (wide == nullptr || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, count) != count) {
        std::free(wide);
        errno = EINVAL;
        return nullptr;
    }
    return wide;
}

// Frees a wide name, keeping errno: the reason of a failed open.
static void free_wide_name(wchar_t* wide)
{
    const int saved = errno;
    std::free(wide);
    errno = saved;
}

bool is_same_named_file(std::FILE* open_file, const char* name)
{
    // Opening a pipe's name to ask who it is would connect to the pipe and
    // take the one connection its server waits for; a pipe is never a disk
    // file anyway.
    if (is_pipe_name(name)) {
        return false;
    }
    // Only a file on disk can be emptied to the loss of its content: the
    // console, NUL and pipes are never the same file.
    BY_HANDLE_FILE_INFORMATION open_information {};
    if (GetFileType(handle_of(open_file)) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(handle_of(open_file), &open_information) == 0) {
        return false;
    }
    wchar_t* wide = wide_name(name);
    if (wide == nullptr) {
        return false;
    }
    // No access is asked for: the handle only serves to ask who the file is,
    // so it opens even while another handle holds the file. Backup semantics
    // let it open a directory too.
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE named = CreateFileW(wide, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    free_wide_name(wide);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION named_information {};
    const bool known = GetFileInformationByHandle(named, &named_information) != 0;
    CloseHandle(named);
    return known && same_identity(open_information, named_information);
}

std::FILE* open_named_input(const char* name)
{
    if (kind_of_named_file(name) == file_directory) {
        errno = EISDIR;
        return nullptr;
    }
    wchar_t* wide = wide_name(name);
    if (wide == nullptr) {
        return nullptr;
    }
    std::FILE* file = _wfopen(wide, L"rb");
    free_wide_name(wide);
    return file;
}

std::FILE* open_named_output(const char* name)
{
    wchar_t* wide = wide_name(name);
    if (wide == nullptr) {
        return nullptr;
    }
    std::FILE* file = _wfopen(wide, L"wb");
    free_wide_name(wide);
    return file;
}

// errno for the last failed Windows call: the POSIX value of the failures
// scripts meet most, EIO for the rest.
static void set_errno_from_last_error()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_INVALID_DRIVE:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: case ERROR_WRITE_PROTECT:
        errno = EACCES;
        break;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_BROKEN_PIPE: case ERROR_NO_DATA:
        errno = EPIPE;
        break;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    default:
        errno = EIO;
        break;
    }
}

std::size_t input_bytes_left(std::FILE* file)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    LARGE_INTEGER size;
    LARGE_INTEGER at;
    LARGE_INTEGER none;
    none.QuadPart = 0;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) ||
        !SetFilePointerEx(handle, none, &at, FILE_CURRENT)) {
        return 0;
    }
    return size.QuadPart > at.QuadPart ? static_cast<std::size_t>(size.QuadPart - at.QuadPart) : 0;
}

bool read_input_again(std::FILE* file)
{
    LARGE_INTEGER start;
    start.QuadPart = 0;
    if (SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN) == 0) {
        set_errno_from_last_error();
        return false;
    }
    return true;
}

bool identify_open_file(std::FILE* file, file_identity* identity)
{
    const HANDLE handle = handle_of(file);
    *identity = file_identity{};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return true;
    }
    BY_HANDLE_FILE_INFORMATION information {};
    FILE_BASIC_INFO basic {};
    if (GetFileInformationByHandle(handle, &information) == 0 ||
        GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0) {
        set_errno_from_last_error();
        return false;
    }
    identity->regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    identity->size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    identity->device = information.dwVolumeSerialNumber;
    identity->file = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    // ChangeTime counts 100 ns steps; it moves with every write, as
    // LastWriteTime does, and with a change of attributes too.
    const std::uint64_t ticks = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
    identity->changed_seconds = static_cast<std::int64_t>(ticks / 10000000u);
    identity->changed_nanoseconds = static_cast<std::int64_t>(ticks % 10000000u * 100u);
    return true;
}

std::ptrdiff_t read_input_bytes(std::FILE* file, char* buffer, std::size_t capacity)
{
    // A pipe gives what has been written so far, the console a typed line.
    DWORD got = 0;
    const DWORD asked = capacity > 0x40000000u ? 0x40000000u : static_cast<DWORD>(capacity);
    if (ReadFile(handle_of(file), buffer, asked, &got, nullptr) == 0) {
        // A pipe whose writer has gone has ended; the console's Ctrl+Z too.
        if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        set_errno_from_last_error();
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

// Windows has no broken-pipe signal: a write to a pipe whose reader has gone
// already fails (ERROR_NO_DATA), and the C library marks the stream's error.
void treat_broken_pipe_as_write_error() {}

// ------------------------------------------------------------------ answers
//
// A name typed at the console is read as wide characters and kept in UTF-8
// until it is opened by its wide name, so that no code page stands between
// what the user typed and the file it names. Answers from a file or pipe are
// bytes in some encoding the file does not state: each name is taken as
// UTF-8 where its bytes are valid UTF-8 (text in another code page seldom
// is), otherwise in the code page that text typed in this console window, or
// written by cmd into a file, is in.

// Whether standard input is the console; asked once, at the first answer.
static bool standard_input_is_console()
{
    static int console = -1;
    if (console < 0) {
        DWORD mode = 0;
        console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0 ? 1 : 0;
    }
    return console == 1;
}

// The UTF-16 units asked of the console at one read: a longer line comes in
// several reads.
constexpr DWORD typed_units_per_read = 1024;

// The piece of the typed line last read, as UTF-8 (at most three bytes for a
// unit), and how many of its bytes the answers have taken.
static char typed_text[3 * (typed_units_per_read + 1)];
static std::size_t typed_length = 0;
static std::size_t typed_taken = 0;
// A high surrogate that ended a read, kept for the low one the next read
// brings; 0 when none.
static wchar_t typed_high_surrogate = 0;
static bool typed_at_line_start = true;
static bool typed_answers_ended = false;

static bool is_high_surrogate(wchar_t unit)
{
    return unit >= 0xd800 && unit <= 0xdbff;
}

// Reads the next piece of the typed line into typed_text, waiting for a line
// when none is left; false when the typed answers have ended.
static bool read_typed_text()
{
    wchar_t wide[typed_units_per_read + 1];
    DWORD units = 0;
    while (!typed_answers_ended && units == 0) {
        DWORD start = 0;
        if (typed_high_surrogate != 0) {
            wide[start++] = typed_high_surrogate;
            typed_high_surrogate = 0;
        }
        DWORD got = 0;
        // In the console's line mode the read waits for Enter and the console
        // echoes and edits the line itself. A read that fails or gives
        // nothing (Ctrl+C, Ctrl+Break) ends the answers, as it ends a read
        // through the C library; so does Ctrl+Z at a line's start.
        if (ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), wide + start, typed_units_per_read, &got, nullptr) == 0 ||
            got == 0 || (typed_at_line_start && wide[start] == 0x1a)) {
            typed_answers_ended = true;
            break;
        }
        units = start + got;
        typed_at_line_start = wide[units - 1] == L'\n';
        if (is_high_surrogate(wide[units - 1])) {
            typed_high_surrogate = wide[--units];
        }
    }
    if (typed_answers_ended) {
        return false;
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), typed_text,
                                           static_cast<int>(sizeof typed_text), nullptr, nullptr);
    typed_length = length > 0 ? static_cast<std::size_t>(length) : 0;
    typed_taken = 0;
    return true;
}

int read_answer_byte(std::FILE* stream)
{
    if (stream != stdin || !standard_input_is_console()) {
        return std::getc(stream);
    }
    while (typed_taken == typed_length) {
        if (!read_typed_text()) {
            return EOF;
        }
    }
    return static_cast<unsigned char>(typed_text[typed_taken++]);
}

bool file_name_from_answer(const char* token, std::size_t length, char* name)
{
    const int bytes = static_cast<int>(length);
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, token, bytes, nullptr, 0);
    if (units > 0) {
        if (units > file_name_limit) {
            return false;
        }
        // Valid UTF-8 takes at most three bytes for a UTF-16 unit.
        assert(length < static_cast<std::size_t>(file_name_capacity));
        std::memcpy(name, token, length);
        name[length] = '\0';
        return true;
    }
    // The console's input code page is the one cmd writes redirected text
    // in; without a console (GetConsoleCP gives 0), the ANSI code page,
    // which Notepad saves "ANSI" text in.
    UINT code_page = GetConsoleCP();
    if (code_page == 0) {
        code_page = GetACP();
    }
    units = MultiByteToWideChar(code_page, 0, token, bytes, nullptr, 0);
    if (units <= 0) {
        code_page = CP_ACP;  // a code page this system cannot convert
        units = MultiByteToWideChar(code_page, 0, token, bytes, nullptr, 0);
    }
    if (units > file_name_limit) {
        return false;
    }
    wchar_t wide[file_name_limit];
    units = MultiByteToWideChar(code_page, 0, token, bytes, wide, file_name_limit);
    const int written = WideCharToMultiByte(CP_UTF8, 0, wide, units, name, file_name_capacity - 1, nullptr, nullptr);
    name[written > 0 ? written : 0] = '\0';
    return true;
}

void write_file_name(const char* name)
{
    wchar_t wide[file_name_capacity];
    const int units = MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, file_name_capacity) - 1;
    if (units <= 0) {
        return;  // the empty name
    }
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode) != 0) {
        std::fflush(stdout);
        DWORD written = 0;
        WriteConsoleW(output, wide, static_cast<DWORD>(units), &written, nullptr);
        return;
    }
    const UINT code_page = GetConsoleOutputCP();
    if (code_page == 0 || code_page == CP_UTF8) {
        std::fputs(name, stdout);
        return;
    }
    // No best fit: a character the code page lacks shows as '?', not as a
    // look-alike that names another file.
    char bytes[4 * file_name_capacity];
    int length = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide, units, bytes,
                                     static_cast<int>(sizeof bytes), nullptr, nullptr);
    if (length <= 0) {
        // Some code pages take no flags.
        length = WideCharToMultiByte(code_page, 0, wide, units, bytes, static_cast<int>(sizeof bytes), nullptr, nullptr);
    }
    if (length > 0) {
        std::fwrite(bytes, 1, static_cast<std::size_t>(length), stdout);
    }
}

// ------------------------------------------------------------------ key wait

// The first byte of a key's two-byte extended code, or -1 for a key that has
// none (Shift, Ctrl, Alt, the lock keys on their own) and is passed over.
static int extended_key_code(const KEY_EVENT_RECORD& key)
{
    const bool alt = (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    switch (key.wVirtualKeyCode) {
    case VK_ESCAPE:
        // Some consoles give Escape without its character.
        return 27;
    case VK_F1: case VK_F2: case VK_F3: case VK_F4: case VK_F5:
    case VK_F6: case VK_F7: case VK_F8: case VK_F9: case VK_F10:
        return 0;
    case VK_F11: case VK_F12:
        return 224;
    case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME:
    case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
    case VK_INSERT: case VK_DELETE:
        // The cursor and editing block. The enhanced-key mark is not looked
        // at: terminal consoles leave it off even for the separate block.
        return alt ? 0 : 224;
    default:
        return -1;
    }
}

std::int32_t wait_for_key()
{
    // The console's input, even when standard input is redirected. It is left
    // open: the process ends right after the wait and closes it then.
    const HANDLE console = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        return -1;  // no console: a service, a detached process
    }
    DWORD saved_mode = 0;
    if (GetConsoleMode(console, &saved_mode) == 0) {
        return -1;
    }
    // Mode 0: no line input, no echo, and Ctrl+C is an ordinary key (3).
    // Records already waiting are kept: keys typed before the wait count.
    SetConsoleMode(console, 0);

    std::int32_t code = -1;
    for (;;) {
        INPUT_RECORD record {};
        DWORD count = 0;
        if (ReadConsoleInputA(console, &record, 1, &count) == 0 || count == 0) {
            break;  // code stays -1
        }
        if (record.EventType != KEY_EVENT || record.Event.KeyEvent.bKeyDown == 0) {
            continue;  // releases, mouse, focus, menu and window-size records
        }
        const unsigned char character =
            static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
        if (character != 0) {
            code = character;
            break;
        }
        const int extended = extended_key_code(record.Event.KeyEvent);
        if (extended >= 0) {
            code = extended;
            break;
        }
    }

    SetConsoleMode(console, saved_mode);
    return code;
}

// ------------------------------------------------------------ brellum-batch

char** arguments_as_utf8(int argc, wchar_t** wide_argv)
{
    char** argv = static_cast<char**>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char*)));
    for (int i = 0; argv != nullptr && i < argc; ++i) {
        const int count = WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, nullptr, 0, nullptr, nullptr);
        argv[i] = static_cast<char*>(std::calloc(count > 0 ? static_cast<std::size_t>(count) : 1, 1));
        if (argv[i] != nullptr && count > 0) {
            WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, argv[i], count, nullptr, nullptr);
        }
    }
    if (argv == nullptr) {
        std::abort();  // no memory for a few arguments: nothing can run
    }
    return argv;
}

void use_binary_mode(std::FILE* file)
{
    _setmode(_fileno(file), _O_BINARY);
}

named_file_kind kind_of_named_file(const char* name)
{
    if (is_pipe_name(name)) {
        return file_other;  // opened to ask, a pipe would take its one connection
    }
    wchar_t* wide = wide_name(name);
    if (wide == nullptr) {
        return file_absent;
    }
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        free_wide_name(wide);
        return file_directory;
    }
    // Devices (NUL, CON) answer an open with no access asked for; a disk file
    // is the only regular file.
    const HANDLE handle = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    free_wide_name(wide);
    if (handle == INVALID_HANDLE_VALUE) {
        return attributes == INVALID_FILE_ATTRIBUTES ? file_absent : file_other;
    }
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    return type == FILE_TYPE_DISK ? file_regular : file_other;
}

bool may_write_named_file(const char* name)
{
    const wchar_t* wide = wide_name(name);
    if (wide == nullptr) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        set_errno_from_last_error();
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

// ------------------------------------------------- the new file and Ctrl+C
//
// Ctrl+C, Ctrl+Break and the console's closing remove the new file while it
// has not been renamed, then end the process as they would. The console's
// handler runs on a thread of its own: new_file_lock keeps it from the name
// while the file is made, renamed or removed. The new file is opened with
// DELETE access and FILE_SHARE_DELETE, so that it can be deleted while it
// is open (delete-on-close could not be undone before the rename).

static CRITICAL_SECTION new_file_lock;
static const wchar_t* new_file_wide_name = nullptr;  // while an interrupt removes it

static BOOL WINAPI remove_new_file_on_interrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    // The lock is kept to the end, so that the file is not renamed after it
    // has gone.
    EnterCriticalSection(&new_file_lock);
    if (new_file_wide_name == nullptr) {
        LeaveCriticalSection(&new_file_lock);
        return FALSE;  // nothing to remove: the default handling ends the process
    }
    DeleteFileW(new_file_wide_name);
    // The process ends here, with the status Ctrl+C gives, and without the
    // clean-up of an orderly exit, which could wait for ever for a lock the
    // main thread held when it stopped (a stream's, in the middle of a
    // write). Closing the file's handle completes its deletion.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

static void remove_new_file_on_interrupts()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        InitializeCriticalSection(&new_file_lock);
        SetConsoleCtrlHandler(remove_new_file_on_interrupt, TRUE);
    }
}

std::FILE* create_file_beside(const char* name, char* temporary_name, std::size_t capacity,
                              new_file_outcome* outcome)
{
    *outcome = new_file_not_made;
    remove_new_file_on_interrupts();
    const char* base = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':') {
            base = p + 1;
        }
    }
    const int folder_length = static_cast<int>(base - name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int length = std::snprintf(temporary_name, capacity, "%.*s.%s.%lu-%d.tmp", folder_length, name, base,
                                         static_cast<unsigned long>(GetCurrentProcessId()), attempt);
        if (length < 0 || static_cast<std::size_t>(length) >= capacity) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        const wchar_t* wide = wide_name(temporary_name);
        if (wide == nullptr) {
            return nullptr;
        }
        // Hidden while it is written; replace_file gives it the attributes
        // of the file it replaces.
        EnterCriticalSection(&new_file_lock);
        const HANDLE handle = CreateFileW(wide, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_HIDDEN, nullptr);
        const DWORD create_error = GetLastError();
        if (handle != INVALID_HANDLE_VALUE) {
            new_file_wide_name = wide;
        }
        LeaveCriticalSection(&new_file_lock);
        if (handle == INVALID_HANDLE_VALUE) {
            if (create_error == ERROR_FILE_EXISTS || create_error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            SetLastError(create_error);
            set_errno_from_last_error();
            return nullptr;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
        std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
        if (file == nullptr) {
            if (fd < 0) {
                CloseHandle(handle);
            } else {
                _close(fd);
            }
            remove_new_file(temporary_name);
            errno = EIO;
            return nullptr;
        }
        *outcome = new_file_made;
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

bool flush_to_disk(std::FILE* file)
{
    if (std::fflush(file) != 0) {
        return false;
    }
    if (FlushFileBuffers(handle_of(file)) == 0) {
        set_errno_from_last_error();
        return false;
    }
    return true;
}

bool replace_file(const char* from, const char* to)
{
    // rename fails when to exists; MoveFileExW replaces it, and with
    // write-through returns only once the move is on the disk.
    const wchar_t* wide_from = wide_name(from);
    const wchar_t* wide_to = wide_name(to);
    if (wide_from == nullptr || wide_to == nullptr) {
        return false;
    }
    // The attributes of the file replaced (hidden, system, not indexed), in
    // place of the new file's hidden mark; archive, as on every changed file.
    constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD replaced = GetFileAttributesW(wide_to);
    const DWORD attributes =
        (replaced == INVALID_FILE_ATTRIBUTES ? 0 : replaced & kept_attributes) | FILE_ATTRIBUTE_ARCHIVE;
    EnterCriticalSection(&new_file_lock);
    const bool moved = SetFileAttributesW(wide_from, attributes) != 0 &&
                       MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    const DWORD move_error = GetLastError();
    if (moved) {
        new_file_wide_name = nullptr;
    }
    LeaveCriticalSection(&new_file_lock);
    if (!moved) {
        SetLastError(move_error);
        set_errno_from_last_error();
        return false;
    }
    return true;
}

void remove_new_file(const char* name)
{
    const wchar_t* wide = wide_name(name);
    EnterCriticalSection(&new_file_lock);
    if (wide != nullptr) {
        DeleteFileW(wide);
    }
    new_file_wide_name = nullptr;
    LeaveCriticalSection(&new_file_lock);
}

bool is_same_open_file(std::FILE* one, std::FILE* other)
{
    BY_HANDLE_FILE_INFORMATION one_information {};
    BY_HANDLE_FILE_INFORMATION other_information {};
    return GetFileType(handle_of(one)) == FILE_TYPE_DISK && GetFileType(handle_of(other)) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle_of(one), &one_information) != 0 &&
           GetFileInformationByHandle(handle_of(other), &other_information) != 0 &&
           same_identity(one_information, other_information);
}

// Links are rare on Windows and replacing one needs the same rights as
// writing it: the name is written as given.
const char* name_behind_links(const char* name, char*, std::size_t)
{
    return name;
}

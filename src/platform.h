// SPDX-License-Identifier: MIT
// What the tool needs of the platform: the console (the key wait, whether
// standard output is one, the answers typed there and the names shown
// there), files by name and their identity, reading input as it arrives and
// writes to pipes whose reader has gone. One source file per
// platform implements it; CMake picks the one for the target.
#ifndef BRELLUM_PLATFORM_H
#define BRELLUM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The most characters a file name has, and the size of each file-name
// buffer, terminating zero included. On Windows the characters are the
// UTF-16 units of the name as typed (the 260 of the system's paths, less
// the final zero), and a name is kept in UTF-8, which takes at most three
// bytes for each unit (four for a character beyond the first 65,536, which
// takes two). Elsewhere a name is its bytes, and a character a byte.
constexpr int file_name_limit = 259;
#ifdef _WIN32
constexpr int file_name_capacity = 3 * file_name_limit + 1;
// An answer in a code page takes up to four bytes for one UTF-16 unit
// (GB18030): an answer of more bytes is certainly too long a name.
constexpr int name_answer_byte_limit = 4 * file_name_limit;
#else
constexpr int file_name_capacity = file_name_limit + 1;
constexpr int name_answer_byte_limit = file_name_limit;
#endif

// brellum-batch's paths: the bytes of the longest one it handles, its
// terminating zero included (4096, Linux's PATH_MAX).
constexpr std::size_t path_capacity = 4096;
// A path with what the hidden new file's name beside it adds
// (create_file_beside): a dot before the last component and ".PID-N.tmp"
// after it, at most 29 bytes (a PID of 20 characters, a count below 100),
// so 64 leaves room.
constexpr std::size_t new_file_path_capacity = path_capacity + 64;

// True when standard output is a console or terminal, not a file or pipe.
bool standard_output_is_console();

// True when standard error is a console or terminal, not a file or pipe.
bool standard_error_is_console();

// Waits for one key press on the console, even when standard input is
// redirected, and returns its code: 1 to 255 for a key that produces a
// character, 0 or 224 for function and cursor keys, -1 when the console
// cannot be opened or read. Keys typed before the wait began count.
std::int32_t wait_for_key();

// ------------------------------------------------------------ files by name
//
// Both tools open their files through these. A name is UTF-8 on Windows,
// opened by its wide name so that names beyond ASCII reach the file system
// intact; on POSIX it is the bytes the file system takes, passed as they
// are. A function that fails leaves the reason in errno, with the POSIX
// values (ENOENT, EACCES, EISDIR, ENOSPC, EPIPE) also on Windows for the
// failures scripts meet most.

// Opens the named file for reading raw bytes; nullptr with errno set if it
// cannot be opened. A directory fails with EISDIR.
std::FILE* open_named_input(const char* name);

// Creates the named file, or empties it if it exists, for writing raw bytes;
// nullptr with errno set if that fails.
std::FILE* open_named_output(const char* name);

// True when open_file is a regular file and name, however spelled or linked,
// is that file. Devices, pipes, FIFOs and terminals are never "the same file":
// emptying one destroys nothing that is still to be read.
bool is_same_named_file(std::FILE* open_file, const char* name);

// ---------------------------------------------------- the dialogue's answers

// The next byte of the answers on stream, or EOF at their end. A file or
// pipe gives its bytes as they are. On Windows, answers typed at the console
// (stream is stdin, and stdin the console) are read as wide characters and
// given as UTF-8, whatever the console's code page; a line that begins with
// Ctrl+Z ends them, as it ends a console's input in the C library. On POSIX
// a terminal's bytes are given as they are.
int read_answer_byte(std::FILE* stream);

// The file name that one answer gives: token, its length bytes as read, in
// the form the functions above open (on POSIX the bytes themselves; on
// Windows UTF-8: the token as it is when it is valid UTF-8, otherwise read in
// the console's input code page, or the ANSI code page where there is no
// console), written into name (file_name_capacity bytes) with a zero byte
// after it. False, with name untouched, when the name is longer than
// file_name_limit characters: bytes on POSIX, UTF-16 units on Windows.
// Only length bytes of token are looked at: an answer's encoding is decided
// from its own bytes.
bool file_name_from_answer(const char* token, std::size_t length, char* name);

// Writes a file name (as file_name_from_answer leaves it) to standard output
// as the user typed it. On POSIX its bytes. On Windows, to the console by
// its wide characters; to a file or pipe in the console's output code page,
// which the console shows a redirected output in (type, more), or in UTF-8
// where there is no console and so no code page in force; a character the
// code page lacks is written as '?'.
void write_file_name(const char* name);

// Reads from file (opened by open_named_input, or standard input) and never
// read through its C stream, at most capacity bytes into buffer, and waits
// only until there is at least one: a regular file gives as much as asked
// for, a pipe, FIFO or terminal whatever has been written or typed so far. Returns the count, 0 at the end of the
// input, or -1 with errno set when the read fails.
std::ptrdiff_t read_input_bytes(std::FILE* file, char* buffer, std::size_t capacity);

// For a regular file read by read_input_bytes: the bytes from its current
// position to its end, as they stand now. 0 for anything else (a pipe, a
// terminal) and where it cannot be told: only a hint for the memory to
// read the input into.
std::size_t input_bytes_left(std::FILE* file);

// For a regular file read by read_input_bytes: reads it again from its
// first byte. False, with errno set, where it cannot.
bool read_input_again(std::FILE* file);

// What tells whether an open file still holds what it held: its size, the
// device and the file it is, and when its contents or attributes last
// changed (POSIX's change time; Windows's ChangeTime). A file written to
// between two readings has moved at least one of them.
struct file_identity {
    bool regular;                  // a regular file (else the rest is 0)
    std::uint64_t size;
    std::uint64_t device;
    std::uint64_t file;
    std::int64_t changed_seconds;
    std::int64_t changed_nanoseconds;
};

// The identity of file as it stands now. False, with errno set, where it
// cannot be had.
bool identify_open_file(std::FILE* file, file_identity* identity);

inline bool same_file_identity(const file_identity& one, const file_identity& other)
{
    return one.regular == other.regular && one.size == other.size && one.device == other.device &&
           one.file == other.file && one.changed_seconds == other.changed_seconds &&
           one.changed_nanoseconds == other.changed_nanoseconds;
}

// Makes a write to a pipe or FIFO whose reader has gone fail like any other
// write, instead of ending the process (POSIX's SIGPIPE is ignored). Called
// once at start. Installs no handler: Ctrl+C keeps its default effect.
void treat_broken_pipe_as_write_error();

// Alignment of the large per-point arrays. On Linux a 2 MiB boundary lets
// whole arrays sit in transparent huge pages; elsewhere the 2 MiB would buy
// nothing, and some object formats cannot align a static that far.
#ifdef __linux__
constexpr std::size_t large_array_alignment = std::size_t{1} << 21;
#else
constexpr std::size_t large_array_alignment = 64;
#endif

// Asks the system to back [start, start + bytes) with huge pages where it
// offers them, which makes the first touch of large arrays about ten times
// cheaper. Only a hint: pages not yet touched stay untouched, nothing is
// reported, and where there are no huge pages it does nothing.
void advise_huge_pages(void* start, std::size_t bytes);

// ------------------------------------------------------------ a second thread
//
// Seeded noise reaches any point of a channel at once, so a long channel's
// draws are made in two pieces, one on a thread beside the caller's: a
// POSIX thread, or a Win32 thread on Windows (the mingw builds' C++ library
// has no std::thread), each of which says by its status, not by an
// exception, that it could not be had.

// The processors this process may run on (its affinity where the system
// tells it), 1 at least.
int usable_processors();

// A thread running work(context) beside its caller.
struct side_thread {
    void* handle;
};

// Starts work(context) on a thread of its own. False where no thread can be
// had: the caller then does the work itself.
bool start_side_thread(side_thread* thread, void (*work)(void*), void* context);

// Waits until the work of a started thread has ended.
void join_side_thread(side_thread* thread);

// ------------------------------------------------------------ brellum-batch
//
// Names as above: UTF-8 on Windows, the bytes as given on POSIX; errno as
// above.

#ifdef _WIN32
// The arguments of wmain as UTF-8 strings, argv[argc] a null pointer. They
// live until the process ends.
char** arguments_as_utf8(int argc, wchar_t** wide_argv);
#endif

// Standard input or output as raw bytes, untranslated (Windows's binary
// mode; nothing to do on POSIX).
void use_binary_mode(std::FILE* file);

// What a name is before it is written.
enum named_file_kind { file_absent, file_regular, file_directory, file_other };
named_file_kind kind_of_named_file(const char* name);

// True when the user may write the existing file name in place: false,
// with errno EACCES, for a file whose permissions (POSIX; root passes them)
// or read-only attribute (Windows) forbid it, and with the reason in errno
// where it cannot be asked.
bool may_write_named_file(const char* name);

// How create_file_beside ended.
enum new_file_outcome {
    new_file_made,           // the file is open
    new_file_not_made,       // errno says why
    new_file_owner_differs,  // name belongs to another user, whom the new file cannot be given to
    new_file_group_differs,  // name's group is one the new file cannot be given
};

// Creates a new file beside name (in the same folder, so that a rename can
// replace name with it) for writing raw bytes, hidden (.NAME.PID-N.tmp),
// with the permissions, owner and group (POSIX) or the attributes (Windows,
// given by replace_file) that name has when it exists. Its name goes to
// temporary_name (capacity bytes). Until replace_file or remove_new_file,
// the file is removed if the process is ended by SIGINT, SIGTERM or SIGHUP
// (POSIX: the process then ends as that signal would) or by Ctrl+C,
// Ctrl+Break or the console's closing (Windows); the signals are blocked
// while its name is chosen and the file made, so that this never sees a
// name half written. nullptr, with *outcome saying why, if that fails.
std::FILE* create_file_beside(const char* name, char* temporary_name, std::size_t capacity,
                              new_file_outcome* outcome);

// Flushes a file that create_file_beside made and makes its bytes durable
// (fsync, FlushFileBuffers), so that a crash or power cut after the rename
// cannot leave OUTPUT empty; false with errno set if that fails. A file
// system that cannot sync a file is not a failure.
bool flush_to_disk(std::FILE* file);

// The name a regular OUTPUT is written under: the file a symbolic link
// leads to, whether or not it exists, so that the link stays a link
// (copied into buffer, capacity bytes); otherwise name itself. nullptr,
// with errno set, where the links cannot be followed (a loop).
const char* name_behind_links(const char* name, char* buffer, std::size_t capacity);

// Gives the file from (made by create_file_beside and closed) the name to,
// replacing a file there in one step, and makes the rename durable (the
// folder synced, or a write-through move); false with errno set if that
// fails. From then on an interrupt leaves the file.
bool replace_file(const char* from, const char* to);

// Removes a file made by create_file_beside; the outcome is not reported.
void remove_new_file(const char* name);

// True when both open files are the same regular file (standard output
// appending to INPUT).
bool is_same_open_file(std::FILE* one, std::FILE* other);

#endif

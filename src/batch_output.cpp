// SPDX-License-Identifier: MIT
#include "batch_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch_options.h"
#include "platform.h"
#include "shared_data.h"

// The new file's name while it is written; empty when OUTPUT is written
// directly. A folder's path and a name of 4,096 bytes, with room for the
// suffix.
static char temporary_name[4096 + 64];
// The regular file the new file replaces: OUTPUT, or the file a symbolic
// link named OUTPUT leads to.
static char replaced_name_buffer[4096];
static const char* replaced_name = nullptr;

const char* describe_system_error(int error_number)
{
    switch (error_number) {
    case ENOENT:
        return "No such file or directory";
    case EACCES:
    case EPERM:
        return "Permission denied";
    case EISDIR:
        return "Is a directory";
    case ENOSPC:
        return "No space left on device";
    case EPIPE:
        return "Broken pipe";
    default:
        return std::strerror(error_number);
    }
}

bool open_batch_output(const char* name)
{
    temporary_name[0] = '\0';
    if (std::strcmp(name, "-") == 0) {
        use_binary_mode(stdout);
        output_file = stdout;
        errno = 0;
        return true;
    }
    if (name[0] == '\0') {
        // No folder and no name: the new file would have nowhere to go.
        report("%s: %s", name, describe_system_error(ENOENT));
        return false;
    }
    const named_file_kind kind = kind_of_named_file(name);
    if (kind == file_directory) {
        report("%s: %s", name, describe_system_error(EISDIR));
        return false;
    }
    if (kind == file_other) {
        output_file = open_named_output(name);
    } else {
        replaced_name = name_behind_links(name, replaced_name_buffer, sizeof replaced_name_buffer);
        output_file = create_file_beside(replaced_name, temporary_name, sizeof temporary_name);
        if (output_file == nullptr) {
            temporary_name[0] = '\0';
        }
    }
    if (output_file == nullptr) {
        report("%s: %s", name, describe_system_error(errno));
        return false;
    }
    // From here errno changes only by a failed write, flush or close.
    errno = 0;
    return true;
}

bool finish_batch_output(const char* name)
{
    // The reason of the first failure: a failed write of write_result left
    // the stream's error mark and its errno; a close (with its flush) or a
    // rename that fails sets errno itself.
    bool written = std::ferror(output_file) == 0;
    int failure = errno;
    // The close flushes what the stream still holds and reports its failure.
    if (std::fclose(output_file) != 0 && written) {
        written = false;
        failure = errno;
    }
    output_file = nullptr;
    if (written && temporary_name[0] != '\0' && !replace_file(temporary_name, replaced_name)) {
        written = false;
        failure = errno;
    }
    if (!written) {
        if (temporary_name[0] != '\0') {
            remove_named_file(temporary_name);
        }
        report("%s: %s", name, failure != 0 ? describe_system_error(failure) : "write error");
    }
    temporary_name[0] = '\0';
    return written;
}

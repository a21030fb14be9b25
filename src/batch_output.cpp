// SPDX-License-Identifier: MIT
#include "batch_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch_messages.h"
#include "platform.h"
#include "shared_data.h"

// The new file's name while it is written; empty when OUTPUT is written
// directly. A path with room for the hidden name's additions.
static char temporary_name[new_file_path_capacity];
// The regular file the new file replaces: OUTPUT, or the file a symbolic
// link named OUTPUT leads to.
static char replaced_name_buffer[path_capacity];
static const char* replaced_name = nullptr;

// The folder a name lies in, as a message shows it.
static void folder_for_message(const char* name, char* folder, std::size_t capacity)
{
    const char* last = nullptr;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/'
#ifdef _WIN32
            || *p == '\\' || *p == ':'
#endif
        ) {
            last = p;
        }
    }
    if (last == nullptr) {
        std::snprintf(folder, capacity, ".");
    } else {
        // The root folder keeps its slash, a drive its colon.
        const bool keep_last = last == name || *last == ':';
        std::snprintf(folder, capacity, "%.*s", static_cast<int>(last - name + (keep_last ? 1 : 0)), name);
    }
}

// A regular OUTPUT (or a name not yet taken, or a link to either): a new
// file beside the file to replace. An existing file the user could not
// write in place is refused before anything is made.
static bool open_new_file(const char* name)
{
    replaced_name = name_behind_links(name, replaced_name_buffer, sizeof replaced_name_buffer);
    if (replaced_name == nullptr) {
        report("%s: %s", name, describe_system_error(errno));
        return false;
    }
    const bool exists = kind_of_named_file(replaced_name) == file_regular;
    if (exists && !may_write_named_file(replaced_name)) {
        report("%s: %s", name, describe_system_error(errno));
        return false;
    }
    new_file_outcome outcome = new_file_not_made;
    output_file = create_file_beside(replaced_name, temporary_name, sizeof temporary_name, &outcome);
    if (output_file != nullptr) {
        return true;
    }
    temporary_name[0] = '\0';
    switch (outcome) {
    case new_file_owner_differs:
        report("%s: cannot replace it: the new file would change owner (the file belongs to another user)", name);
        break;
    case new_file_group_differs:
        report("%s: cannot replace it: the new file would change group (to one the file does not have)", name);
        break;
    default:
        if (exists) {
            // The file could be written in place; its folder is the trouble.
            char folder[sizeof replaced_name_buffer];
            folder_for_message(replaced_name, folder, sizeof folder);
            report("%s: cannot create a file beside it in %s: %s", name, folder, describe_system_error(errno));
        } else {
            report("%s: %s", name, describe_system_error(errno));
        }
        break;
    }
    return false;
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
        if (output_file == nullptr) {
            report("%s: %s", name, describe_system_error(errno));
            return false;
        }
    } else if (!open_new_file(name)) {
        return false;
    }
    // From here errno changes only by a failed write, flush or close.
    errno = 0;
    return true;
}

bool finish_batch_output(const char* name)
{
    // The reason of the first failure: a failed write of write_result left
    // the stream's error mark and its errno; a flush to the disk, a close
    // or a rename that fails sets errno itself.
    bool written = std::ferror(output_file) == 0;
    int failure = errno;
    const bool new_file = temporary_name[0] != '\0';
    // The new file's bytes are on the disk before it takes OUTPUT's name.
    if (written && new_file && !flush_to_disk(output_file)) {
        written = false;
        failure = errno;
    }
    // The close flushes what the stream still holds and reports its failure.
    if (std::fclose(output_file) != 0 && written) {
        written = false;
        failure = errno;
    }
    output_file = nullptr;
    if (written && new_file && !replace_file(temporary_name, replaced_name)) {
        written = false;
        failure = errno;
    }
    if (!written) {
        if (new_file) {
            remove_new_file(temporary_name);
        }
        report("%s: %s", name, failure != 0 ? describe_system_error(failure) : "write error");
    }
    temporary_name[0] = '\0';
    return written;
}

void abandon_batch_output()
{
    std::fclose(output_file);
    output_file = nullptr;
    if (temporary_name[0] != '\0') {
        remove_new_file(temporary_name);
    }
    temporary_name[0] = '\0';
}

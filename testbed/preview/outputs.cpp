/*
 * Turns the output options into a list of places fit to write, stopping at the first problem.
 * CheckOutputs collects the outputs that were named and tests their extensions before it asks the
 * file system about a place. It then resolves each place and compares it with the inputs, the
 * state folder and the outputs before it. IdOf tells files apart by device and inode, so these
 * comparisons see through links. OutputsAreNotMapped makes the same kind of comparison against a
 * list of mapped files.
 */
#include "outputs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "outputfile.h"

namespace {

// A file as the system knows it, links followed: the same file under any
// name has the same one.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool exists = false;
    // A missing file equals nothing, not even another missing file, so a failed stat cannot make
    // two paths look like one file.
    bool operator==(const FileId& o) const { return exists && o.exists && dev == o.dev && ino == o.ino; }
};

FileId IdOf(const std::string& path) {
    struct stat st {};
    FileId id;
    if (stat(path.c_str(), &st) == 0) id = FileId{st.st_dev, st.st_ino, true};
    return id;
}

// ".png" of "a/Snow.PNG", lowered; "" when the last part has none (a
// leading dot starts a name, not an extension).
std::string ExtensionOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = base.rfind('.');
    // ".png" gives "" and passes as a name with no extension, while "shot." gives ".", which is
    // not empty and so must match the row's extension.
    if (dot == std::string::npos || dot == 0) return "";
    std::string extension = base.substr(dot);
    // tolower is undefined for negative values other than EOF, which a signed char would hold for
    // bytes above 127.
    for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Needs out.place already resolved; a place that does not exist yet matches no input.
bool InputsCheck(const PreviewOptions& o, const Output& out, std::string& error) {
    struct Input {
        std::string what, path;
    };
    std::vector<Input> inputs{{"the plug-in", o.plugin}};
    for (const std::string& m : o.modules) inputs.push_back({"a module", m});
    const FileId id = IdOf(out.place);
    for (const Input& in : inputs) {
        if (id == IdOf(in.path)) {
            error = out.name + " is " + in.what + " (" + in.path + "); an output never replaces an input";
            return false;
        }
    }
    // The preview's own program and the libraries it runs on.
    static std::vector<MappedFile> own;
    // Read from the process once and kept for the outputs that follow.
    if (own.empty()) AddMappedFiles(own);
    return OutputsAreNotMapped({out}, own, error);
}

}  // namespace

bool CheckOutputs(const PreviewOptions& o, const std::string& stateDir, std::vector<Output>& outputs, std::string& error) {
    outputs.clear();
    for (const OptionRow& row : PreviewOptionRows()) {
        if (row.kind != OptionKind::kOutput) continue;
        const std::string& name = o.*row.text;
        if (name.empty()) continue;
        const std::string extension = ExtensionOf(name);
        if (!extension.empty() && extension != row.extension) {
            error = std::string(row.option) + " " + name + ": " + row.what + "'s name ends in " + row.extension +
                    " (any case) or has no extension";
            return false;
        }
        outputs.push_back(Output{&row, name, ""});
    }
    const FileId state = IdOf(stateDir);
    for (size_t k = 0; k < outputs.size(); ++k) {
        Output& out = outputs[k];
        // The order matters: ResolveOutputPlace fills out.place, which NamesFit and InputsCheck
        // then read.
        if (!ResolveOutputPlace(out.name, out.place, error) || !NamesFit(out.place, out.name, error) ||
            !InputsCheck(o, out, error)) {
            return false;
        }
        // Comparing paths still works when the state folder does not exist and so has no id;
        // comparing ids catches the same folder reached by another path.
        if (!stateDir.empty() && (out.place == stateDir || FolderOf(out.place) == stateDir ||
                                  IdOf(FolderOf(out.place)) == state || IdOf(out.place) == state)) {
            error = out.name + " is in the state folder " + o.stateDir +
                    " (or is that folder), where the host keeps its files; an output never goes there";
            return false;
        }
        // A file the host keeps there, under another name elsewhere (a hard
        // link, or a link to it).
        if (!stateDir.empty()) {
            const FileId id = IdOf(out.place);
            if (DIR* dir = opendir(stateDir.c_str())) {
                while (const dirent* e = readdir(dir)) {
                    const std::string inside = stateDir + "/" + e->d_name;
                    // Only "." and ".." are passed over; a hidden file such as ".x" is compared
                    // like the rest.
                    if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0'))) {
                        continue;
                    }
                    if (id == IdOf(inside)) {
                        error = out.name + " is " + inside + ", a file in the state folder " + o.stateDir +
                                ", where the host keeps its files; an output never replaces one";
                        closedir(dir);
                        return false;
                    }
                }
                closedir(dir);
            }
        }
        // Looking back at earlier outputs meets each pair once. Two names for one file yet to be
        // made have no id to compare, so equal paths settle it.
        for (size_t j = 0; j < k; ++j) {
            if (out.place == outputs[j].place || IdOf(out.place) == IdOf(outputs[j].place)) {
                error = outputs[j].name + " and " + out.name + " name the same file";
                return false;
            }
        }
    }
    return true;
}

bool OutputsAreNotMapped(const std::vector<Output>& outputs, const std::vector<MappedFile>& mapped, std::string& error) {
    for (const Output& out : outputs) {
        struct stat st {};
        if (stat(out.place.c_str(), &st) != 0) continue;  // a file yet to be made is nothing's input
        for (const MappedFile& m : mapped) {
            if (st.st_dev == m.dev && st.st_ino == m.ino) {
                error = out.name + " is " + m.path + ", a file the preview or its game process runs; an output "
                        "never replaces an input";
                return false;
            }
        }
    }
    return true;
}

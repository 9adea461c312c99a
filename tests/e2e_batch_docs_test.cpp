// The documents against the program: every batch example of README.md and doc/batch.md runs as
// written (in a fresh folder holding the clone's examples/, the real data where its Debian packages
// put them) and writes the lines shown; the version the documents name is the build's; `make
// install` puts the workflow under share/kesto10/workflow; a workflow run's .snakemake/ is ignored.
//
// An example is a ```text block whose first line is "$ kesto10 ..." or "$ cat FILE": each "$ "
// line is a command for /bin/sh, the lines after it what it writes on standard output. A shown
// "$ cat FILE" makes FILE of the lines it shows. A line "..." stands for any number of lines: the
// shown lines between two of them follow one another in the output, in their order; without a
// "..." first (or last), the output begins (or ends) with the shown lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_batch_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const fs::path SOURCE = KESTO10_SOURCE;

struct Command {
    std::string line;                // after "$ "
    std::vector<std::string> shown;  // the lines shown after it
    int at = 0;                      // its line in the document, 1-based
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The examples of a document, each a list of commands.
std::vector<std::vector<Command>> examplesOf(const fs::path& document) {
    const std::vector<std::string> lines = linesOf(readFileBytes(document));
    std::vector<std::vector<Command>> examples;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "```text") continue;
        std::vector<Command> example;
        for (++i; i < lines.size() && lines[i] != "```"; ++i) {
            if (lines[i].starts_with("$ ")) {
                example.push_back({lines[i].substr(2), {}, static_cast<int>(i + 1)});
            } else if (!example.empty()) {
                example.back().shown.push_back(lines[i]);
            }
        }
        if (!example.empty() && (example[0].line.starts_with("kesto10 ") || example[0].line.starts_with("cat "))) {
            examples.push_back(std::move(example));
        }
    }
    return examples;
}

// Whether `output` is what `shown` shows (see the file's head); `why` says where it is not.
bool showsOutput(const std::vector<std::string>& shown, const std::vector<std::string>& output, std::string& why) {
    std::vector<std::vector<std::string>> pieces(1);
    for (const std::string& line : shown) {
        if (line == "...") {
            pieces.emplace_back();
        } else {
            pieces.back().push_back(line);
        }
    }
    auto holdsAt = [&](const std::vector<std::string>& piece, std::size_t start) {
        return start + piece.size() <= output.size() &&
               std::equal(piece.begin(), piece.end(), output.begin() + static_cast<std::ptrdiff_t>(start));
    };
    if (pieces.size() == 1) {
        if (pieces[0] == output) return true;
        why = "the output has " + std::to_string(output.size()) + " lines, not the " + std::to_string(shown.size()) + " shown";
        return false;
    }
    const std::vector<std::string>& first = pieces.front();
    const std::vector<std::string>& last = pieces.back();
    if (!holdsAt(first, 0)) {
        why = "the output does not begin with the lines shown";
        return false;
    }
    std::size_t at = first.size();
    for (std::size_t p = 1; p + 1 < pieces.size(); ++p) {
        std::size_t start = at;
        while (start + pieces[p].size() <= output.size() && !holdsAt(pieces[p], start)) ++start;
        if (!holdsAt(pieces[p], start)) {
            why = "the output does not hold, after the lines before, the lines shown from \"" + pieces[p].front() + "\"";
            return false;
        }
        at = start + pieces[p].size();
    }
    if (output.size() < at + last.size() || !holdsAt(last, output.size() - last.size())) {
        why = "the output does not end with the lines shown last";
        return false;
    }
    return true;
}

TEST(Docs, EveryBatchExampleRunsAsWrittenAndWritesWhatItShows) {
    KESTO10_NEED_DATA(lambda, "nuc_lambda_phage_genome.fa.gz");
    KESTO10_NEED_DATA(dolphin, "protein_tursiops_ensembl.fa.gz");
    int examples = 0;
    for (const char* name : {"README.md", "doc/batch.md"}) {
        for (const std::vector<Command>& example : examplesOf(SOURCE / name)) {
            ++examples;
            TempDir dir;
            fs::create_directory_symlink(SOURCE / "examples", dir.path() / "examples");
            for (const Command& command : example) {
                SCOPED_TRACE(std::string(name) + ":" + std::to_string(command.at) + ": " + command.line);
                if (command.line.starts_with("cat ") && command.line.find(' ', 4) == std::string::npos) {
                    std::string text;
                    for (const std::string& line : command.shown) text += line + "\n";
                    writeFile(dir.path() / command.line.substr(4), text);
                    continue;
                }
                int status = 0;
                const fs::path errors = dir.path() / ".errors";
                const std::string out = runShell("cd '" + dir.path().string() + "' && PATH='" +
                                                     fs::path(KESTO10_BINARY).parent_path().string() + "':\"$PATH\" && " +
                                                     command.line + " 2>'" + errors.string() + "'",
                                                 status);
                EXPECT_EQ(status, 0);
                EXPECT_EQ(readFileBytes(errors), "");
                std::string why;
                EXPECT_TRUE(showsOutput(command.shown, linesOf(out), why)) << why;
            }
        }
    }
    EXPECT_GE(examples, 6);
}

TEST(Docs, TheShownOutputRuleItself) {
    // The rule of the file's head on small cases, so that a fault of the checker cannot pass an example.
    struct Case {
        std::vector<std::string> shown;
        std::vector<std::string> output;
        bool shows;
    };
    const std::vector<Case> cases = {
        {{"a", "b"}, {"a", "b"}, true},
        {{"a", "b"}, {"a", "b", "c"}, false},
        {{"a", "..."}, {"a", "b", "c"}, true},
        {{"b", "..."}, {"a", "b", "c"}, false},
        {{"a", "...", "c"}, {"a", "b", "c"}, true},
        {{"a", "...", "b"}, {"a", "b", "c"}, false},
        {{"a", "...", "c", "..."}, {"a", "b", "c", "d"}, true},
        {{"a", "...", "d", "c", "..."}, {"a", "b", "c", "d"}, false},
        {{"..."}, {}, true},
        {{}, {}, true},
        {{}, {"a"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.shown) + " on " + testing::PrintToString(c.output));
        std::string why;
        EXPECT_EQ(showsOutput(c.shown, c.output, why), c.shows) << why;
    }
}

TEST(Docs, TheVersionNamedIsTheBuilds) {
    const BatchResult version = runBatch({"--version"});
    EXPECT_EQ(version.out, std::string("kesto10 ") + KESTO10_PROJECT_VERSION + "\n");
    // doc/performance.md records runs of earlier versions; doc/workflow.md and CHANGELOG.md name them.
    const std::regex named(R"(kesto10[ _]([0-9]+\.[0-9]+\.[0-9]+))");
    for (const char* name : {"README.md", "doc/install.md", "doc/batch.md", "doc/testing.md", "doc/dialogue.md"}) {
        SCOPED_TRACE(name);
        const std::string text = readFileBytes(SOURCE / name);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator(); ++it) {
            EXPECT_EQ((*it)[1].str(), KESTO10_PROJECT_VERSION) << it->str();
        }
    }
}

TEST(Docs, InstallPutsTheWorkflowUnderShareKesto10) {
    TempDir prefix;
    int status = 0;
    const std::string said = runShell("cmake --install '" KESTO10_BUILD_DIR "' --prefix '" + prefix.path().string() + "' 2>&1", status);
    ASSERT_EQ(status, 0) << said;
    int files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(SOURCE / "workflow")) {
        if (!entry.is_regular_file() || entry.path().string().find("__pycache__") != std::string::npos) continue;
        const fs::path relative = fs::relative(entry.path(), SOURCE);
        SCOPED_TRACE(relative.string());
        const fs::path installed = prefix.path() / "share" / "kesto10" / relative;
        ASSERT_TRUE(fs::exists(installed));
        EXPECT_EQ(readFileBytes(installed), readFileBytes(entry.path()));
        ++files;
    }
    EXPECT_GE(files, 4);
    EXPECT_TRUE(fs::exists(prefix.path() / "bin" / "kesto10"));
}

TEST(Docs, AWorkflowRunsStateIsIgnoredByGit) {
    if (!fs::exists(SOURCE / ".git")) GTEST_SKIP() << "not a git clone";
    KESTO10_NEED_TOOL("git", "git");
    int status = 0;
    runShell("cd '" + SOURCE.string() + "' && git check-ignore -q .snakemake/metadata/x", status);
    EXPECT_EQ(status, 0) << ".snakemake/ is not ignored";
}

}  // namespace
}  // namespace e2e

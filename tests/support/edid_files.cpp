/*
 * Reads EDID test data. ParseEdidHex turns commented hex text into bytes plus the blocks marked
 * never ready. LoadEdidFixture reads a .hex file from the fixture directory and hands it to
 * ParseEdidHex, and the corpus functions list and read raw .bin files.
 */
#include "edid_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

EdidFixture ParseEdidHex(const std::string& name, const std::string& text) {
    EdidFixture f;
    f.name = name;
    std::istringstream lines(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(lines, line)) {
        ++lineNo;
        // Everything from '#' on is dropped, so a comment-only line becomes empty and is skipped
        // below.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        if (!(words >> word))
            continue;
        // Only "@never-ready" followed by 0 to 255 is accepted. "@never-ready 3" appends block 3,
        // while "@never-ready 300" or a missing number throws with name:line.
        if (word[0] == '@') {
            int block = -1;
            if (word != "@never-ready" || !(words >> block) || block < 0 || block > 255)
                throw std::runtime_error(name + ":" + std::to_string(lineNo) + ": bad directive");
            f.neverReadyBlocks.push_back(static_cast<uint8_t>(block));
            continue;
        }
        // The first word has already been read, hence do-while. Every word must be exactly two hex
        // digits, so "0a0b" or "a" throws.
        do {
            if (word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
                !std::isxdigit(static_cast<unsigned char>(word[1])))
                throw std::runtime_error(name + ":" + std::to_string(lineNo) + ": not a hex byte: " + word);
            f.bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
        } while (words >> word);
    }
    return f;
}

EdidFixture LoadEdidFixture(const std::string& name) {
    const std::string path = std::string(DE_EDID_FIXTURE_DIR) + "/" + name + ".hex";
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("no EDID fixture " + path);
    std::stringstream text;
    text << in.rdbuf();
    return ParseEdidHex(name, text.str());
}

std::vector<std::string> CorpusEdidFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    // Errors go into ec instead of throwing, so a missing corpus directory gives an empty list.
    for (const auto& e : std::filesystem::directory_iterator(DE_EDID_CORPUS_DIR, ec))
        if (e.path().extension() == ".bin")
            files.push_back(e.path().filename().string());
    // Directory order is unspecified, so sorting keeps the list, and any tests built from it, in a
    // stable order.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> LoadCorpusEdid(const std::string& file) {
    std::ifstream in(std::string(DE_EDID_CORPUS_DIR) + "/" + file, std::ios::binary);
    if (!in)
        throw std::runtime_error("no corpus EDID " + file);
    // The whole file is returned as raw bytes, with no size check.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace test_support

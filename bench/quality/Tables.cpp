/*
 * Parses the benchmark's comma-separated tables. SplitCells cuts a line into trimmed cells, and
 * Csv maps the header's names to column indices, converts every data cell to a double and
 * remembers each row's line in the file. ByFrame then puts rows at their frame index. ReadTruthCsv
 * and ReadFramesCsv each build a Csv with their required columns, copy the named cells into their
 * structs and pass them through ByFrame. Every error therefore surfaces as std::runtime_error
 * naming the path and, for data errors, the line.
 */
#include "Tables.h"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace corvane::bench {

namespace {

std::vector<std::string> SplitCells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    // getline with ',' yields no empty cell after a trailing comma, and a line without characters
    // yields no cells at all.
    while (std::getline(in, cell, ',')) {
        while (!cell.empty() && (cell.back() == '\r' || cell.back() == ' ')) cell.pop_back();
        while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1);
        cells.push_back(cell);
    }
    return cells;
}

// The table as rows of numbers addressed by column name.
class Csv {
public:
    Csv(const std::filesystem::path& path, std::initializer_list<const char*> required) : path_(path) {
        std::ifstream in(path);
        if (!in) throw std::runtime_error("cannot read " + path.string());
        std::string line;
        if (!std::getline(in, line)) throw std::runtime_error(path.string() + " is empty");
        const std::vector<std::string> header = SplitCells(line);
        // A repeated header name maps to its last position.
        for (size_t i = 0; i < header.size(); ++i) columns_[header[i]] = i;
        for (const char* name : required)
            if (!columns_.count(name)) throw std::runtime_error(path.string() + " has no column '" + name + "'");
        for (int number = 2; std::getline(in, line); ++number) {
            if (line.empty() || line == "\r") continue;
            const std::vector<std::string> cells = SplitCells(line);
            // The row is sized by the header, so cells beyond the header's width are ignored.
            std::vector<double> row(header.size(), 0.0);
            for (size_t i = 0; i < header.size(); ++i) {
                if (i >= cells.size()) fail(number, "has too few cells");
                const std::string& c = cells[i];
                // The whole cell must parse as a double. An empty cell, trailing text or a leading
                // '+' makes from_chars fail or stop early, and the row is rejected.
                const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), row[i]);
                if (ec != std::errc() || end != c.data() + c.size()) fail(number, "has '" + c + "', not a number");
            }
            rows_.push_back(std::move(row));
            lines_.push_back(number);
        }
    }

    size_t size() const { return rows_.size(); }
    // columns_.at throws std::out_of_range for a name absent from the header; the readers only ask
    // for columns the constructor required.
    double get(size_t row, const char* column) const { return rows_[row][columns_.at(column)]; }
    [[noreturn]] void fail(int line, const std::string& what) const {
        throw std::runtime_error(path_.string() + " line " + std::to_string(line) + " " + what);
    }
    // Line in the file of a parsed row, used by ByFrame's error messages.
    int line(size_t row) const { return lines_[row]; }

private:
    std::filesystem::path path_;
    std::map<std::string, size_t> columns_;
    std::vector<std::vector<double>> rows_;
    std::vector<int> lines_;
};

// Puts each row at its frame number and checks that every frame occurs exactly once.
template <class Row>
std::vector<Row> ByFrame(const Csv& csv, std::vector<Row> rows) {
    // Frames must be a permutation of 0 … n−1. Every frame is range-checked and may appear once,
    // so a missing frame always shows up as another row out of range or repeated. For example,
    // frames 0 and 2 in two rows fail at 2.
    std::vector<Row> ordered(rows.size());
    std::vector<bool> seen(rows.size(), false);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int f = rows[i].frame;
        if (f < 0 || f >= static_cast<int>(rows.size()) || seen[f])
            csv.fail(csv.line(i), "has frame " + std::to_string(f) + " out of order or repeated");
        seen[f] = true;
        ordered[f] = rows[i];
    }
    return ordered;
}

}  // namespace

std::vector<TruthRow> ReadTruthCsv(const std::filesystem::path& path) {
    const Csv csv(path, {"frame", "dx", "dy", "seeing"});
    std::vector<TruthRow> rows(csv.size());
    for (size_t i = 0; i < csv.size(); ++i)
        rows[i] = {static_cast<int>(csv.get(i, "frame")), csv.get(i, "dx"), csv.get(i, "dy"), csv.get(i, "seeing")};
    return ByFrame(csv, rows);
}

std::vector<FrameRow> ReadFramesCsv(const std::filesystem::path& path) {
    const Csv csv(path, {"frame", "dx", "dy", "sx", "sy", "quality", "rank", "kept"});
    std::vector<FrameRow> rows(csv.size());
    for (size_t i = 0; i < csv.size(); ++i) {
        FrameRow& r = rows[i];
        r.frame = static_cast<int>(csv.get(i, "frame"));
        r.dx = csv.get(i, "dx");
        r.dy = csv.get(i, "dy");
        r.sx = csv.get(i, "sx");
        r.sy = csv.get(i, "sy");
        r.quality = csv.get(i, "quality");
        r.rank = static_cast<int>(csv.get(i, "rank"));
        // Any nonzero value counts as kept.
        r.kept = csv.get(i, "kept") != 0.0;
    }
    return ByFrame(csv, rows);
}

}  // namespace corvane::bench

#pragma once
#include <stdexcept>
#include <string>

namespace corvane {

// A failure the user must be told about: the title and text of the message box.
// Readers and operations throw it; the command dispatch shows it through the Host
// and ends the operation.
class Failure : public std::runtime_error {
public:
    Failure(std::string title, std::string text)
        : std::runtime_error(title + ": " + text), title_(std::move(title)), text_(std::move(text)) {}
    const std::string& title() const { return title_; }
    const std::string& text() const { return text_; }

private:
    std::string title_;
    std::string text_;
};

}  // namespace corvane

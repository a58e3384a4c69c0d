#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string_view>

#include "platform/Text.h"

// Text of an answer being read: a window on one unchanging copy, shared by every window cut from it,
// so that cutting groups out of an answer of tens of megabytes copies nothing. Assigning a text makes
// the window hold that text.
class SharedText {
public:
    SharedText() = default;
    SharedText(AnsiString text);
    SharedText(const char* text) : SharedText(AnsiString(text)) {}

    // A window inside this one, on the same copy; `part` must lie within this window.
    SharedText Part(std::string_view part) const;
    // Whether both are the same window on the same copy.
    bool SameWindow(const SharedText& other) const {
        return text_ == other.text_ && window_.data() == other.window_.data() &&
               window_.size() == other.window_.size();
    }

    operator std::string_view() const { return window_; }
    operator AnsiString() const { return AnsiString(window_); }
    std::string_view View() const { return window_; }

    const char* data() const { return window_.data(); }
    std::size_t size() const { return window_.size(); }
    bool empty() const { return window_.empty(); }
    char front() const { return window_.front(); }
    std::string_view substr(std::size_t pos, std::size_t count = std::string_view::npos) const {
        return window_.substr(pos, count);
    }
    std::size_t find(std::string_view needle, std::size_t pos = 0) const;
    void clear() { *this = SharedText(); }

    friend bool operator==(const SharedText& a, std::string_view b) { return a.window_ == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.window_; }

private:
    std::shared_ptr<const AnsiString> text_;
    std::string_view window_;
};

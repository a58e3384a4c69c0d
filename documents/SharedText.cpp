/*
 * Cuts windows out of one shared text and searches inside them without copying it.
 */
#include "documents/SharedText.h"

#include <stdexcept>
#include <utility>

#include "platform/TextSearch.h"

// window_ views the shared copy, so text_ must be initialised first, as the order of declaration
// ensures.
SharedText::SharedText(AnsiString text)
    : text_(std::make_shared<const AnsiString>(std::move(text))), window_(*text_) {}

SharedText SharedText::Part(std::string_view part) const {
    // An empty part keeps no hold on the copy.
    if (part.empty())
        return SharedText();
    if (part.data() < window_.data() || part.data() + part.size() > window_.data() + window_.size())
        throw std::out_of_range("SharedText::Part outside its window");
    SharedText result;
    result.text_ = text_;
    result.window_ = part;
    return result;
}

std::size_t SharedText::find(std::string_view needle, std::size_t pos) const {
    return platform::FindText(window_, needle, pos);
}

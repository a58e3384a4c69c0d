/*
 * Trims and changes case by fixed byte rules, so the results do not depend on the locale; the
 * functions return new text.
 */
#pragma once

#include <algorithm>

#include "platform/Text.h"

// Small text rules of the security layer: trimming drops codes 0-32, case changes touch ASCII only.
namespace vornssl {

inline AnsiString Trim(const AnsiString& Texto) {
    // The cast keeps bytes above 127, such as accented letters, from comparing as negative and
    // being trimmed.
    const auto Branco = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    const auto Inicio = std::find_if_not(Texto.begin(), Texto.end(), Branco);
    const auto Fim = std::find_if_not(Texto.rbegin(), Texto.rend(), Branco).base();
    // In blank text Inicio ends up at the end and Fim at the beginning, so the test yields an
    // empty result.
    return Inicio < Fim ? AnsiString(Inicio, Fim) : AnsiString();
}

inline AnsiString UpperCase(AnsiString Texto) {
    for (char& c : Texto) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return Texto;
}

inline AnsiString LowerCase(AnsiString Texto) {
    for (char& c : Texto) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return Texto;
}

}  // namespace vornssl

#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

// The DANFE rows: the whole DANFE of a saved invoice of a number of items (read, laid out, drawn,
// written, renamed), beside cairo and pango drawing as many bordered text boxes into a PDF.
namespace bench {

// Writes the invoice (the normal-regime fixture with Items generated items) and returns its file.
std::filesystem::path DanfeInvoice(int Items);
// The number of text boxes the DANFE of that invoice draws, for the floor.
int DanfeTextBoxes(int Items);

void RenderDanfeOf(benchmark::State& State, int Items);
void CairoTextBoxes(benchmark::State& State, int Boxes);

}  // namespace bench

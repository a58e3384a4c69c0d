#pragma once

#include "danfe/DanfeModel.h"
#include "danfe/DanfePainter.h"

namespace danfe {

// Draws one invoice's pages on the context's surface (a PDF surface: each page sized before it is
// drawn); returns the number of pages.
int DrawInvoice(cairo_t* Cairo, const Invoice& Nfe, bool Cancelled);

}  // namespace danfe

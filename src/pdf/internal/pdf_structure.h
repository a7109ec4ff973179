// The exact structure of a PDF file as qpdf reads it: per page the inherited media box, the
// annotation texts and the number of image XObjects in the page's resources, and the Info
// dictionary rendered as texts.
//
//   pdf_internal::DocumentStructure s = pdf_internal::readStructure(bytes);
//   if (s.available && i < s.pages.size()) use(s.pages[i].annotations);
//
// Throws CancellationError when the current task is cancelled (checked per page), nothing for
// damaged input: a file qpdf cannot follow gives `available` false, and damaged
// pieces (a bad /Rect, an /Annots that is no array) read as absent. Walks up the page tree are
// bounded, so a /Parent loop cannot hang the read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "pdf/internal/pdf_backend.h"
#include "pdf/internal/pdf_qpdf_structure.h"

namespace drevalon::pdf_internal {

// The backend in use; throws DrevalonError::unreadableItem when it cannot be loaded.
const pdf_backend::Table& backend();

// Callbacks that stop the backend's work when `stop` is requested (`stop` must outlive them) and
// show Info dates as the user sees dates.
pdf_backend::Hooks backendHooks(const std::stop_token& stop);

// An Info date ("D:YYYYMMDD…") as the user sees dates; nothing when the text is no such date.
std::optional<std::string> infoDateAsShown(const std::string& text);

DocumentStructure readStructure(std::span<const std::uint8_t> bytes);

// "D:YYYYMMDDHHmmSSOHH'mm'" (every field after the year optional) as seconds since 1970 (UTC);
// nothing when the text is no such date.
std::optional<std::int64_t> parsePDFDate(std::string_view text);

}  // namespace drevalon::pdf_internal

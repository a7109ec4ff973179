// The desktop's shared MIME database (shared-mime-info), asked for the kind of a file whose name
// our own type table does not know. GIO's content-type functions read the database; GIO is
// opened on the first question, so programs that never ask do not load it.
//
//   if (auto mime = shared_mime::typeForName("Cargo.toml")) ...        // "application/toml"
//   shared_mime::typeForContent(head);                                  // "text/plain" for text
//   shared_mime::familyOf("application/epub+zip");                      // Family::zip
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drevalon::shared_mime {

// Whether the database can be asked at all (GIO present and complete).
bool available();

// The MIME type that the database's glob patterns give `name` (a file name, no folder), when
// exactly one type claims it. None when no pattern matches, when patterns of several types
// match (the content decides those), or when the database is not available.
std::optional<std::string> typeForName(std::string_view name);

// The MIME type of a file's first bytes by the database's content rules, with the database's
// "looks like text" check for content no rule claims ("application/octet-stream" for other
// bytes; "application/x-zerosize" for none). None when the database is not available.
std::optional<std::string> typeForContent(std::span<const std::uint8_t> head);

// Where a MIME type's parent chain meets one of the kinds our type table has. Checked in this
// order, so a type that is several (an XML dialect is also text) takes the first.
enum class Family { zip, json, xml, image, movie, plainText, other };
Family familyOf(const std::string& mimeType);

// How many leading bytes typeForContent needs at most to decide.
constexpr std::size_t kContentSniffLength = 4096;

}  // namespace drevalon::shared_mime

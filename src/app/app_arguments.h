// The files named on the command line, as the list that the open-files message carries:
// `drevalon BEFORE AFTER` opens the two items in the first window and compares them.
//
//   QList<QUrl> urls = openedURLs({"a.txt", "/tmp/b.txt"}, "/home/ann");
//   // file:///home/ann/a.txt, file:///tmp/b.txt
#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace drevalon {

// Each argument is a path (relative ones against `workingDirectory`) or a file: URL, in the order
// given. A first "--" only ends the options and names no file ("drevalon -- --help" opens a file
// named "--help"). Nothing is checked here: a path that cannot be read is reported by the window.
QList<QUrl> openedURLs(const QStringList& arguments, const QString& workingDirectory);

// What `drevalon --help` (or -h) and `drevalon --version` print before they end with status 0;
// none when the arguments ask for neither, and for either one only when it comes before "--".
// `program` is the name the usage line shows.
std::optional<QString> informationText(const QStringList& arguments, const QString& program);

}  // namespace drevalon

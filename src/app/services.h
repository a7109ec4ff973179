// The file-manager entry "Compare with Drevalon" runs `drevalon --services PATH...`. Only local
// files count (paths, or file: URLs); anything else the file manager passes (http:, sftp: and
// other URLs) is dropped. Unless exactly two remain, the request is refused with the text
// "Select exactly two files or folders to compare." in the interface language.
//
//   ServicesSelection s = servicesSelection({"a.txt", "/tmp/b"}, "/home/ann");
//   // s.urls = {file:///home/ann/a.txt, file:///tmp/b}, s.error empty
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace drevalon {

struct ServicesSelection {
  QList<QUrl> urls;  // the two items, in the order given; empty when refused
  QString error;     // the refusal text; empty when accepted

  bool accepted() const { return error.isEmpty(); }
};

// The local file URLs among `arguments`, relative paths resolved against `workingDirectory`.
QList<QUrl> localFileURLs(const QStringList& arguments, const QString& workingDirectory);

ServicesSelection servicesSelection(const QStringList& arguments, const QString& workingDirectory);

// The refusal text, looked up in the interface's strings by its English text.
QString servicesSelectionError();

}  // namespace drevalon

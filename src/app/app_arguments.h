// The files named on the command line, as the list that the open-files message carries:
// `drevalon BEFORE AFTER` opens the two items in the first window and compares them.
//
//   QList<QUrl> urls = openedURLs({"a.txt", "/tmp/b.txt"}, "/home/ann");
//   // file:///home/ann/a.txt, file:///tmp/b.txt
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace drevalon {

// Each argument is a path (relative ones against `workingDirectory`) or a file: URL, in the order
// given. Nothing is checked here: a path that cannot be read is reported by the window.
QList<QUrl> openedURLs(const QStringList& arguments, const QString& workingDirectory);

}  // namespace drevalon

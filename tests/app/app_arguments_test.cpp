/*
 * Tests openedURLs, which turns command-line arguments into local file URLs in the order given.
 * Relative paths resolve against the supplied directory with ".." collapsed, and file URLs are
 * percent-decoded. Empty arguments are dropped, and names that merely look like markup or a URL
 * scheme stay relative file names.
 */
#include "app/app_arguments.h"

#include <gtest/gtest.h>

namespace drevalon {
namespace {

TEST(AppArguments, PathsBecomeFileURLsInTheOrderGiven) {
  QList<QUrl> urls = openedURLs({"b.txt", "/tmp/a.txt", "../c d.txt"}, "/home/ann/work");
  ASSERT_EQ(urls.size(), 3);
  EXPECT_EQ(urls[0].toLocalFile(), "/home/ann/work/b.txt");
  EXPECT_EQ(urls[1].toLocalFile(), "/tmp/a.txt");
  EXPECT_EQ(urls[2].toLocalFile(), "/home/ann/c d.txt");
}

TEST(AppArguments, FileURLsAreTakenAsTheyAre) {
  QList<QUrl> urls = openedURLs({"file:///tmp/x%20y.txt"}, "/home/ann");
  ASSERT_EQ(urls.size(), 1);
  EXPECT_EQ(urls[0].toLocalFile(), "/tmp/x y.txt");
}

TEST(AppArguments, NoArgumentsOpenNothing) {
  EXPECT_TRUE(openedURLs({}, "/home/ann").isEmpty());
  EXPECT_TRUE(openedURLs({""}, "/home/ann").isEmpty());
}

TEST(AppArguments, NamesThatLookLikeMarkupOrURLsStayPaths) {
  QList<QUrl> urls = openedURLs({"<b>x</b>.txt", "http:x"}, "/d");
  ASSERT_EQ(urls.size(), 2);
  EXPECT_EQ(urls[0].toLocalFile(), "/d/<b>x</b>.txt");
  EXPECT_EQ(urls[1].toLocalFile(), "/d/http:x");
}

}  // namespace
}  // namespace drevalon

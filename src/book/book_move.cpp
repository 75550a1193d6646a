/*
 * Tries the two opening books in order, then the experience book, which is also asked when
 * "OwnBook" is off.
 */
#include "book/book_move.h"

#include "book/polybook.h"
#include "experience/experience_learning.h"
#include "uci/ucioption.h"

namespace Knowledge {

Move book_move(Position& root) {
  Move m = NoMove;
  if (bool(Options["OwnBook"])) {
    m = polybook.probe(root);
    if (m == NoMove) m = polybook2.probe(root);
  }
  return m != NoMove ? m : Experience::probe_book(root);
}

}  // namespace Knowledge

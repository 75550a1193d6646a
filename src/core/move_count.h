// The number of legal moves of a position, counted without listing them.
#pragma once

class Position;

// Equals the size of the legal move list; the last ply of a perft needs
// only this count.
int legal_move_count(const Position& pos);

import type { Piece } from './visibleText';

// Marks are elements of their own, isolated from the text around them, so nothing they stand
// for and nothing next to them can reorder the other.
export function Pieces({ pieces }: { pieces: Piece[] }) {
  return pieces.map((piece, i) =>
    piece.kind === 'text' ? (
      piece.text
    ) : (
      <span key={i} className={piece.kind === 'control' ? 'perm-control' : 'perm-blank'}>
        {piece.text}
      </span>
    ),
  );
}

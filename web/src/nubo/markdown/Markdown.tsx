// Answers drawn from their Markdown as React elements: every piece of text goes in as text,
// and links open only through the host.

import { Fragment, memo, type MouseEvent, type ReactNode } from '../../shared/react';
import { openLink } from '../../api';
import { CopyButton } from './CopyButton';
import { parseInline, type Inline } from './inline';
import { labelMisleads, shownTarget } from './linkTarget';
import { parseMarkdown, type Block } from './parse';
import './markdown.css';

// The page never navigates: a click (middle clicks too) hands the address to the host, which
// opens https addresses in the browser and refuses the rest.
function follow(href: string) {
  return (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    event.stopPropagation();
    if (event.type === 'click' || event.button === 1) openLink(href);
  };
}

function renderInline(pieces: Inline[]): ReactNode[] {
  return pieces.map((piece, i) => {
    switch (piece.kind) {
      case 'text':
        return <Fragment key={i}>{piece.text}</Fragment>;
      case 'code':
        return <code key={i}>{piece.text}</code>;
      case 'bold':
        return <strong key={i}>{renderInline(piece.children)}</strong>;
      case 'italic':
        return <em key={i}>{piece.text}</em>;
      case 'link': {
        // Hover and focus show the target; it stands beside a label that claims another.
        const target = shownTarget(piece.href);
        const misleads = labelMisleads(piece.label, piece.href);
        return (
          <a
            key={i}
            href={piece.href}
            title={target}
            className={misleads ? 'is-misleading' : undefined}
            onClick={follow(piece.href)}
            onAuxClick={follow(piece.href)}
          >
            {piece.label}
            {misleads && <span className="md-link-target"> ({target})</span>}
          </a>
        );
      }
    }
  });
}

const inline = (text: string) => renderInline(parseInline(text));

function renderBlock(block: Block, key: number, trailing: ReactNode): ReactNode {
  switch (block.kind) {
    case 'p':
      return (
        <p key={key}>
          {block.lines.map((line, i) => (
            <Fragment key={i}>
              {i > 0 && <br />}
              {inline(line)}
            </Fragment>
          ))}
          {trailing}
        </p>
      );
    case 'heading':
      return (
        <p key={key} className="md-heading">
          {inline(block.text)}
          {trailing}
        </p>
      );
    case 'code':
      return (
        <Fragment key={key}>
          <div className="md-code">
            <div className="md-code-head">
              <span>{block.lang}</span>
              <CopyButton text={block.text} label="Copy code" />
            </div>
            <pre>
              <code>{block.text}</code>
            </pre>
          </div>
          {trailing}
        </Fragment>
      );
    case 'list': {
      const items = block.items.map((item, i) => (
        <li key={i}>
          {inline(item)}
          {i === block.items.length - 1 && trailing}
        </li>
      ));
      return block.ordered ? (
        <ol key={key} start={block.start}>
          {items}
        </ol>
      ) : (
        <ul key={key}>{items}</ul>
      );
    }
    case 'table':
      return (
        <Fragment key={key}>
          <div className="md-table">
            <table>
              <thead>
                <tr>
                  {block.head.map((cell, i) => (
                    <th key={i}>{inline(cell)}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {block.rows.map((row, r) => (
                  <tr key={r}>
                    {row.map((cell, i) => (
                      <td key={i}>{inline(cell)}</td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          {trailing}
        </Fragment>
      );
    case 'rule':
      return (
        <Fragment key={key}>
          <hr />
          {trailing}
        </Fragment>
      );
  }
}

// An answer still arriving is parsed again with every piece; only the blocks that changed are
// drawn again, so a long answer costs little more per piece than a short one.
const sameBlock = (a: Block, b: Block) => a === b || JSON.stringify(a) === JSON.stringify(b);

const BlockView = memo(
  function BlockView({ block, trailing }: { block: Block; trailing: ReactNode }) {
    return renderBlock(block, 0, trailing);
  },
  (before, after) => before.trailing === after.trailing && sameBlock(before.block, after.block),
);

export interface MarkdownProps {
  text: string;
  // Drawn at the very end of the last block, such as the caret of an answer still arriving.
  trailing?: ReactNode;
}

export function Markdown({ text, trailing }: MarkdownProps) {
  const blocks = parseMarkdown(text);
  return (
    <div className="md">
      {blocks.length === 0
        ? trailing
        : blocks.map((block, i) => (
            <BlockView key={i} block={block} trailing={i === blocks.length - 1 ? trailing : null} />
          ))}
    </div>
  );
}

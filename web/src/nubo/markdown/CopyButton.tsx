// A button that puts a text on the clipboard through the host and says so for a moment.

import { useEffect, useRef, useState } from '../../shared/react';
import { copyText } from '../../api';
import { Icon } from '../icons/Icon';
import './markdown.css';

export const COPIED_MS = 1500;

export interface CopyButtonProps {
  text: string;
  label: string;
  className?: string;
}

export function CopyButton({ text, label, className = 'md-copy' }: CopyButtonProps) {
  const [copied, setCopied] = useState(false);
  const reset = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(reset.current);
    };
  }, []);

  const copy = () => {
    copyText(text).then(
      () => {
        if (!mounted.current) return;
        clearTimeout(reset.current);
        setCopied(true);
        reset.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      (error: unknown) => console.error(`tovalo: copy_text failed: ${String(error)}`),
    );
  };

  return (
    <button
      type="button"
      className={copied ? `${className} is-copied` : className}
      aria-label={label}
      title={label}
      onClick={copy}
    >
      <Icon name={copied ? 'check' : 'copy'} />
      {copied ? 'Copied' : 'Copy'}
    </button>
  );
}

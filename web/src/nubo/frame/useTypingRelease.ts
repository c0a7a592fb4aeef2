import { isLinux, notchTyping } from '../../api';
import { useEffect } from '../../shared/react';
import { keepAfterFocus, releaseAfterBlur } from './blurRelease';

// After a shortcut the bar takes the keyboard; Escape (and on Linux losing the focus) gives
// it back.
export function useTypingRelease(typing: boolean) {
  useEffect(() => {
    if (!typing) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') notchTyping(false);
    };
    window.addEventListener('keydown', onKey);
    if (isLinux()) {
      window.addEventListener('blur', releaseAfterBlur);
      window.addEventListener('focus', keepAfterFocus);
    }
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('blur', releaseAfterBlur);
      window.removeEventListener('focus', keepAfterFocus);
    };
  }, [typing]);
}

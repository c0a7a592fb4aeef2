import { isLinux, notchTyping } from '../../api';
import { useEffect } from '../../shared/react';

// After a shortcut the bar takes the keyboard; Escape (and on Linux losing the focus) gives
// it back.
export function useTypingRelease(typing: boolean) {
  useEffect(() => {
    if (!typing) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') notchTyping(false);
    };
    const onBlur = () => notchTyping(false);
    window.addEventListener('keydown', onKey);
    if (isLinux()) window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('blur', onBlur);
    };
  }, [typing]);
}

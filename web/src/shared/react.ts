// React's hooks and components as the page code uses them. Imported from here, so that the
// interop with React's CommonJS build happens inside the shared module and the page scripts
// need no bundler helpers of their own.
export {
  Fragment,
  memo,
  useCallback,
  useContext,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from 'react';
export type { CSSProperties, KeyboardEvent, MouseEvent, PointerEvent, ReactNode } from 'react';

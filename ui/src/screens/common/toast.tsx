import { useCallback, useEffect, useRef, useState } from 'react';
import { Icon } from './Icon';
import './toast.css';

export const TOAST_MS = 4000;

export type Notify = (text: string) => void;

/** The toast's text and `notify`: each call shows its text at once and clears the toast 4 s later,
 *  whatever it shows then; timers are never restarted nor cancelled. */
export function useToast(): { toast: string | null; notify: Notify } {
  const [toast, setToast] = useState<string | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);
  const notify = useCallback((text: string) => {
    setToast(text);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setToast(null);
    }, TOAST_MS);
    timers.current.add(timer);
  }, []);
  return { toast, notify };
}

export function Toast({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <div className="toast" role="status">
      <Icon name="info" />
      <span>{text}</span>
    </div>
  );
}

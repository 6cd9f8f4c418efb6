export function StatusDot({ online = true }: { online?: boolean }) {
  return <span className={online ? 'status-dot online' : 'status-dot'} aria-hidden="true" />;
}

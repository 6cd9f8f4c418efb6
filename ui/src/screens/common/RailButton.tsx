import { Icon } from './Icon';

export interface RailButtonProps {
  icon: string;
  label: string;
  active: boolean;
  online?: boolean;
  onClick(): void;
}

export function RailButton({ icon, label, active, online, onClick }: RailButtonProps) {
  return (
    <button
      type="button"
      className={active ? 'rail-button active' : 'rail-button'}
      title={label}
      aria-label={label}
      aria-current={active ? 'page' : undefined}
      onClick={onClick}
    >
      <Icon name={icon} />
      {online !== undefined && <span className={online ? 'rail-led lit' : 'rail-led'} data-online={online} />}
    </button>
  );
}

import type { ReactNode } from 'react';
import './settingLine.css';

/** One row: the label on the left, the value on the right. */
export function SettingLine({ label, value }: { label: ReactNode; value: ReactNode }) {
  return (
    <div className="setting-line">
      <span>{label}</span>
      <strong>{value}</strong>
    </div>
  );
}

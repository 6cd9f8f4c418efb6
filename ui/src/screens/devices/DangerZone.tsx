import { useTranslation } from '../../app/i18n';

export function DangerZone({ help, onRestore }: { help: string; onRestore(): void }) {
  const { t } = useTranslation();
  return (
    <div className="danger-zone">
      <div>
        <div className="danger-title">{t('dev.restoreTitle')}</div>
        <div className="danger-text">{help}</div>
      </div>
      <button type="button" className="button danger" onClick={onRestore}>
        {t('dev.restore')}
      </button>
    </div>
  );
}

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import './device/firmwareImages';
import { LocaleProvider } from './app/i18n';
import { AppFrame } from './screens/frame/AppFrame';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <LocaleProvider>
      <AppFrame />
    </LocaleProvider>
  </StrictMode>,
);

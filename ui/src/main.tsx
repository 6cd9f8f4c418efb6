import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import './device/firmwareImages';
import { LocaleProvider } from './app/i18n';

function App() {
  return (
    <main className="app-frame">
      <h1>Quorvel Control Center</h1>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <LocaleProvider>
      <App />
    </LocaleProvider>
  </StrictMode>,
);

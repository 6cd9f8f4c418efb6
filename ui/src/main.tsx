import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import './device/firmwareImages';

function App() {
  return (
    <main className="app-frame">
      <h1>Quorvel Control Center</h1>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

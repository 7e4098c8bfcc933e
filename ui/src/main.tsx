// Entry point: mounts the converter view into the page.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

function App() {
  return <div className="container" />;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

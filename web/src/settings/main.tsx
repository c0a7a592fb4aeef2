import { createRoot } from 'react-dom/client';
import { hosted } from '../api/bridge';
import './settings.css';

function SettingsPage() {
  return <h1 data-hosted={hosted}>Tovalo Settings</h1>;
}

createRoot(document.getElementById('root')!).render(<SettingsPage />);

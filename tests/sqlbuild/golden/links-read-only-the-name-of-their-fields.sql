SELECT 
  a.x
FROM 
  t a, 
  u b
WHERE 
  a.k = b.j
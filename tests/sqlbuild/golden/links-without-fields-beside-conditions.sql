SELECT 
  a.x
FROM 
  t a, 
  u b
WHERE 
  a.x = 1 AND 
   ( a.y = 2 ) 